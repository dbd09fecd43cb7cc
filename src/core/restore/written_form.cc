#include "core/restore/written_form.h"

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

bool is_digit_at(std::string_view s, size_t i) {
  size_t len = 0;
  return ascii_digit(folded_char_at(s, i, len));
}

FoldedText fold_written_form(std::string_view source, bool open_end) {
  FoldedText out;
  out.text.reserve(source.size());
  out.source.reserve(source.size());
  const size_t n = source.size();
  bool after_digit = false;
  size_t i = 0;
  while (i < n) {
    auto b = static_cast<unsigned char>(source[i]);
    // Prose is mostly ASCII letters and punctuation that fold on their own.
    if (b < 0x80 && !(b >= '0' && b <= '9') && b != ' ' && b != '\t' && b != '-' && b != '.') {
      out.text.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      out.source.push_back(static_cast<uint32_t>(i));
      after_digit = false;
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = lower_ascii(folded_char_at(source, i, len));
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
        out.stable_end = i;
        return out;
      }
      if (digit_follows) {
        i = j;
        continue;
      }
    }
    utf8::append(out.text, cp);
    out.source.resize(out.text.size(), static_cast<uint32_t>(i));
    after_digit = ascii_digit(cp);
    i += len;
  }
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
