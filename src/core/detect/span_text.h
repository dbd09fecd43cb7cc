// Looking at the characters around entity spans, whose offsets count code
// points, without decoding the whole text: one forward walk converts the
// offsets a rule needs to byte offsets, and characters are decoded in place.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quelt {

class SpanText {
 public:
  // text must be valid UTF-8; offsets are code-point offsets into it, in any
  // order (offsets past the end map to the end). One pass over the text.
  SpanText(std::string_view text, std::vector<uint64_t> offsets);

  std::string_view text() const { return text_; }
  // Byte offset of a code-point offset given to the constructor.
  size_t byte_of(uint64_t offset) const;
  // The code point that starts at byte b, or 0 at the end of the text.
  uint32_t at_byte(size_t b) const {
    // ASCII, the rules' usual neighbour, is read without decoding.
    if (b < text_.size() && static_cast<unsigned char>(text_[b]) < 0x80) return static_cast<unsigned char>(text_[b]);
    return decoded_at(b);
  }
  // The code point that ends at byte b, or 0 at the start; back moves to its first byte.
  uint32_t before_byte(size_t b, size_t* back = nullptr) const {
    if (b > 0 && b <= text_.size() && static_cast<unsigned char>(text_[b - 1]) < 0x80) {
      if (back != nullptr) *back = b - 1;
      return static_cast<unsigned char>(text_[b - 1]);
    }
    return decoded_before(b, back);
  }

 private:
  uint32_t decoded_at(size_t b) const;
  uint32_t decoded_before(size_t b, size_t* back) const;

  std::string_view text_;
  std::vector<std::pair<uint64_t, size_t>> map_;  // sorted (code point, byte)
};

inline bool is_ascii_alnum(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace quelt
