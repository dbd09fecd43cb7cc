// Small UTF-8 helpers. Text inside the core is UTF-8; offsets that leave the
// module count code points, so conversions between the two live here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quelt::utf8 {

// True when s is well-formed UTF-8 (no surrogates, no overlongs, <= U+10FFFF).
bool valid(std::string_view s);

// Length in bytes of the sequence that starts with lead byte b (1 for a stray byte).
inline size_t seq_len(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// True when the eight bytes at p are all ASCII, so that runs of it can be
// stepped over a word at a time. p need not be aligned.
inline bool ascii_word(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

// The top bit of each byte of w that is an ASCII byte from lo to hi (both
// below 0x80), and no other bit: eight bytes classified at once.
inline uint64_t ascii_in_range(uint64_t w, unsigned char lo, unsigned char hi) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low = w & (0x7F * kOnes);
  const uint64_t from_lo = low + (0x80 - lo) * kOnes;  // top bit: low seven bits >= lo
  const uint64_t past_hi = low + (0x7F - hi) * kOnes;  // top bit: low seven bits > hi
  return from_lo & ~past_hi & ~w & (0x80 * kOnes);
}

// Byte offsets of increasing code-point offsets of one text, found in one
// forward scan (a smaller offset scans again from the start); eight ASCII
// bytes, eight code points, are stepped over at once.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view s) : s_(s) {}

  // The byte offset of code point cp: the text's size past its end.
  size_t at(uint64_t cp) {
    advance(cp);
    return byte_ < s_.size() ? byte_ : s_.size();
  }

  // Steps on to code point cp or the text's end. In text that is not valid
  // UTF-8 the last step may pass the end: byte() then exceeds the size.
  void advance(uint64_t cp) {
    if (cp < cp_) cp_ = byte_ = 0;
    while (cp_ < cp && byte_ < s_.size()) {
      if (cp - cp_ >= 8 && s_.size() - byte_ >= 8 && ascii_word(s_.data() + byte_)) {
        byte_ += 8;
        cp_ += 8;
        continue;
      }
      byte_ += seq_len(static_cast<unsigned char>(s_[byte_]));
      ++cp_;
    }
  }
  size_t byte() const { return byte_; }
  uint64_t cp() const { return cp_; }

 private:
  std::string_view s_;
  uint64_t cp_ = 0;
  size_t byte_ = 0;
};

// Number of code points in s (counts the bytes that are not continuation bytes).
size_t count(std::string_view s);

// Decodes the code point at byte offset i of valid UTF-8 s and advances i past it.
uint32_t decode(std::string_view s, size_t& i);

// Appends the UTF-8 encoding of code point cp to out. Inline, and in one
// append, because the normalizer calls it for every character it changes.
inline void append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  char b[4];
  size_t n;
  if (cp < 0x800) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(b, n);
}

// Byte offset of code point index cp_index in s, or s.size() when past the end.
size_t byte_offset(std::string_view s, size_t cp_index);

// Converts increasing byte offsets of one text to code-point offsets without
// rescanning from the start each time; an offset lower than the previous one
// restarts the count.
class CharCounter {
 public:
  explicit CharCounter(std::string_view s) : s_(s) {}
  size_t chars_before(size_t byte_pos);
  size_t byte() const { return byte_; }  // the last byte_pos asked for

 private:
  std::string_view s_;
  size_t byte_ = 0;
  size_t chars_ = 0;
};

}  // namespace quelt::utf8
