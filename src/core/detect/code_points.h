// A text decoded once into code points, so that rules over entity spans
// (whose offsets count code points) can look at the characters around them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quelt {

class CodePoints {
 public:
  // text must be valid UTF-8 (anything else decodes to nothing).
  explicit CodePoints(std::string_view text);

  size_t size() const { return cps_.size(); }
  // The code point at i, or 0 outside the text.
  uint32_t at(uint64_t i) const { return i < cps_.size() ? cps_[i] : 0; }
  // Byte offset of code point i (size() gives the text's length).
  size_t byte_at(uint64_t i) const { return i < bytes_.size() ? bytes_[i] : bytes_.back(); }
  // Code point index of a byte offset that starts a character.
  uint64_t index_of_byte(size_t byte) const;

 private:
  std::vector<uint32_t> cps_;
  std::vector<size_t> bytes_;  // one more than cps_: the end
};

inline bool is_ascii_alnum(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace quelt
