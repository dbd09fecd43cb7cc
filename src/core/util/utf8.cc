#include "core/util/utf8.h"

#include <cstring>

namespace quelt::utf8 {

bool valid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      // Runs of ASCII go eight bytes at a time.
      ++i;
      while (i + 8 <= n && ascii_word(p + i)) i += 8;
      continue;
    }
    // Three bytes led by E1..EC or EE..EF take any two continuation bytes:
    // the common case of CJK text, checked without decoding.
    if (b >= 0xE1 && b != 0xED && n - i >= 3 && is_continuation(p[i + 1]) && is_continuation(p[i + 2]) &&
        b <= 0xEF) {
      i += 3;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if (!is_continuation(p[i + k])) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += len;
  }
  return true;
}

size_t count(std::string_view s) {
  // Eight bytes at a time: a continuation byte has its top bit set and the next one clear.
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const char* p = s.data();
  size_t n = s.size(), i = 0, cont = 0;
  // Counted in byte lanes rather than with popcount, which baseline x86-64 lacks
  // (the compiler would call a library routine per word): each lane gains at
  // most one per word, so 255 words fit before the lanes are summed.
  constexpr uint64_t kLow16 = 0x00FF00FF00FF00FFull;
  while (i + 8 <= n) {
    uint64_t lanes = 0;
    for (size_t k = 0; k < 255 && i + 8 <= n; ++k, i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      lanes += (w & (~w << 1) & kHigh) >> 7;
    }
    uint64_t pairs = (lanes & kLow16) + ((lanes >> 8) & kLow16);
    cont += static_cast<size_t>((pairs * 0x0001000100010001ull) >> 48);
  }
  for (; i < n; ++i) cont += is_continuation(static_cast<unsigned char>(p[i]));
  return n - cont;
}

uint32_t decode(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = seq_len(b);
  if (i + len > s.size()) len = s.size() - i;
  uint32_t cp;
  switch (len) {
    case 2: cp = b & 0x1F; break;
    case 3: cp = b & 0x0F; break;
    case 4: cp = b & 0x07; break;
    default: ++i; return b;
  }
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

size_t byte_offset(std::string_view s, size_t cp_index) {
  size_t i = 0, seen = 0;
  while (i < s.size()) {
    if (!is_continuation(static_cast<unsigned char>(s[i]))) {
      if (seen == cp_index) return i;
      ++seen;
    }
    ++i;
  }
  return s.size();
}

size_t CharCounter::chars_before(size_t byte_pos) {
  if (byte_pos > s_.size()) byte_pos = s_.size();
  if (byte_pos < byte_) {
    byte_ = 0;
    chars_ = 0;
  }
  chars_ += count(s_.substr(byte_, byte_pos - byte_));
  byte_ = byte_pos;
  return chars_;
}

}  // namespace quelt::utf8
