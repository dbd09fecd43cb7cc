#include "core/restore/written_form.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/util/utf8.h"

namespace quelt {
namespace {

constexpr size_t kMaxSeparatorRun = 3;

uint32_t width_fold(uint32_t cp) {
  if (cp >= 0xFF01 && cp <= 0xFF5E) return cp - 0xFF01 + 0x21;
  if (cp == 0x3000) return ' ';
  return cp;
}

uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  size_t next = i;
  uint32_t cp = utf8::decode(s, next);
  len = next - i;
  return cp;
}

bool ascii_digit(uint32_t cp) { return cp >= '0' && cp <= '9'; }

uint32_t lower_ascii(uint32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp; }

}  // namespace

bool is_group_separator(uint32_t cp) {
  switch (cp) {
    case ' ': case '\t': case '-': case '.':
    case 0x00A0: case 0x00B7: case 0x2009: case 0x202F:
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212:
      return true;
    default:
      return false;
  }
}

bool is_word_char(uint32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
           cp == '_';
  }
  if (cp >= 0x00C0 && cp <= 0x024F) return cp != 0x00D7 && cp != 0x00F7;
  return cp >= 0x0370 && cp <= 0x04FF;
}

uint32_t folded_char_at(std::string_view s, size_t i, size_t& len) {
  return width_fold(decode_at(s, i, len));
}

uint32_t folded_char_before(std::string_view s, size_t i) {
  if (i == 0) return 0;
  size_t start = i - 1;
  while (start > 0 && utf8::is_continuation(static_cast<unsigned char>(s[start]))) --start;
  size_t len = 0;
  return folded_char_at(s, start, len);
}

size_t FoldedText::source_of(size_t i) const {
  auto it = std::upper_bound(breaks_.begin(), breaks_.end(), i,
                             [](size_t at, const Break& b) { return at < b.folded; });
  --it;  // breaks_ starts at folded 0
  return it->source + (i - it->folded);
}

size_t FoldedText::source_of(size_t i, size_t& hint) const {
  size_t h = hint < breaks_.size() ? hint : 0;
  if (breaks_[h].folded > i) h = 0;
  while (h + 1 < breaks_.size() && breaks_[h + 1].folded <= i) {
    // Far ahead: search instead of walking.
    if (h + 8 < breaks_.size() && breaks_[h + 8].folded <= i) {
      hint = static_cast<size_t>(
          std::upper_bound(breaks_.begin() + static_cast<std::ptrdiff_t>(h), breaks_.end(), i,
                           [](size_t at, const Break& b) { return at < b.folded; }) -
          breaks_.begin()) - 1;
      return breaks_[hint].source + (i - breaks_[hint].folded);
    }
    ++h;
  }
  hint = h;
  return breaks_[h].source + (i - breaks_[h].folded);
}

size_t FoldedText::folded_of(size_t pos) const {
  auto it = std::upper_bound(breaks_.begin(), breaks_.end(), pos,
                             [](size_t at, const Break& b) { return at < b.source; });
  size_t limit = it == breaks_.end() ? text.size() : it->folded;
  --it;
  return std::min(it->folded + (pos - it->source), limit);
}

namespace {

// How the fold treats an ASCII byte: copied, lowered, a digit, a possible
// grouping separator; any other byte is part of a longer character.
enum ByteClass : uint8_t { kCopy, kUpper, kDigit, kSeparator, kWide };

struct ByteClasses {
  uint8_t c[256];
  constexpr ByteClasses() : c{} {
    for (int b = 0; b < 256; ++b) {
      c[b] = b >= 0x80 ? (b >= 0xC0 ? kWide : kCopy)
             : (b >= 'A' && b <= 'Z') ? kUpper
             : (b >= '0' && b <= '9') ? kDigit
             : (b == ' ' || b == '\t' || b == '-' || b == '.') ? kSeparator
                                                                 : kCopy;
    }
  }
};
constexpr ByteClasses kClasses;

}  // namespace

FoldedText fold_written_form(std::string_view source, bool open_end, bool keep_case) {
  FoldedText out;
  const size_t n = source.size();
  out.text.resize(n);  // folding never lengthens a text
  char* dst = out.text.data();
  size_t f = 0;
  out.breaks_.push_back({0, 0});
  auto rebase = [&](size_t at_folded, size_t at_source) {
    out.breaks_.push_back({static_cast<uint32_t>(at_folded), static_cast<uint32_t>(at_source)});
  };
  bool after_digit = false;
  size_t i = 0;
  size_t scalar_until = 0;  // a block here held something to fold one by one
  while (i < n) {
#if defined(__SSE2__)
    // Blocks of prose without digits, full-width forms or Unicode separators
    // fold by lowering their capitals, sixteen bytes at a time.
    if (!after_digit && i >= scalar_until) {
      const __m128i zero = _mm_set1_epi8('0' - 1), nine = _mm_set1_epi8('9' + 1);
      const __m128i a = _mm_set1_epi8('A' - 1), z = _mm_set1_epi8('Z' + 1);
      const __m128i gap = _mm_set1_epi8(keep_case ? 0 : 32);
      const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2)), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
      const __m128i e3 = _mm_set1_epi8(static_cast<char>(0xE3)), ef = _mm_set1_epi8(static_cast<char>(0xEF));
      while (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.data() + i));
        __m128i special = _mm_and_si128(_mm_cmpgt_epi8(v, zero), _mm_cmplt_epi8(v, nine));
        special = _mm_or_si128(special, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, e2)),
                                                     _mm_or_si128(_mm_cmpeq_epi8(v, e3), _mm_cmpeq_epi8(v, ef))));
        if (_mm_movemask_epi8(special) != 0) {
          scalar_until = i + 16;
          break;
        }
        __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, a), _mm_cmplt_epi8(v, z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + f), _mm_add_epi8(v, _mm_and_si128(upper, gap)));
        f += 16;
        i += 16;
      }
      if (i >= n) break;
    }
#endif
    auto b = static_cast<unsigned char>(source[i]);
    uint8_t cls = kClasses.c[b];
    if (cls == kCopy) {
      dst[f++] = static_cast<char>(b);
      after_digit = false;
      ++i;
      continue;
    }
    if (cls == kUpper) {
      dst[f++] = static_cast<char>(keep_case ? b : b + 32);
      after_digit = false;
      ++i;
      continue;
    }
    if (cls == kDigit) {
      dst[f++] = static_cast<char>(b);
      after_digit = true;
      ++i;
      continue;
    }
    size_t len = 1;
    uint32_t cp = b;
    if (cls == kWide) {
      // Only these leads begin a full-width form, the ideographic space or a
      // Unicode separator; ideographs and the rest are copied as they stand.
      if (b != 0xC2 && b != 0xE2 && b != 0xE3 && b != 0xEF) {
        size_t l = utf8::seq_len(b);
        for (size_t k = 0; k < l && i + k < n; ++k) dst[f++] = source[i + k];
        after_digit = false;
        i += l;
        continue;
      }
      cp = folded_char_at(source, i, len);
      if (!keep_case) cp = lower_ascii(cp);
    }
    if (after_digit && is_group_separator(cp)) {
      // A short run of separators between two digits is grouping, not text.
      size_t j = i + len, run = 1;
      bool digit_follows = false, open = false;
      while (true) {
        if (j >= n) {
          open = open_end;
          break;
        }
        size_t l = 0;
        uint32_t c = folded_char_at(source, j, l);
        if (ascii_digit(c)) {
          digit_follows = true;
          break;
        }
        if (!is_group_separator(c) || ++run > kMaxSeparatorRun) break;
        j += l;
      }
      if (open) {
        out.text.resize(f);
        out.stable_end = i;
        return out;
      }
      if (digit_follows) {
        i = j;
        rebase(f, i);
        continue;
      }
    }
    if (cp < 0x80) {
      dst[f++] = static_cast<char>(cp);
      if (len != 1) rebase(f, i + len);
    } else {
      // Copied unchanged, byte for byte.
      for (size_t k = 0; k < len; ++k) dst[f++] = source[i + k];
    }
    after_digit = ascii_digit(cp);
    i += len;
  }
  out.text.resize(f);
  out.stable_end = n;
  return out;
}

std::string fold_string(std::string_view s) { return fold_written_form(s).text; }

std::string fold_width(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    utf8::append(out, folded_char_at(s, i, len));
    i += len;
  }
  return out;
}

}  // namespace quelt
