#include "core/normalize.h"

#include <utf8proc.h>

#include <array>
#include <cstring>

#include "core/utf8.h"

namespace quelt {
namespace {

bool is_ascii(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  // Eight bytes at a time: any high bit means a non-ASCII byte.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i) {
    if (p[i] & 0x80) return false;
  }
  return true;
}

bool is_removed(uint32_t cp) {
  return cp == 0x00AD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Greek and Cyrillic look-alikes, indexed from U+0391 to U+04BB.
constexpr uint32_t kLookalikeFirst = 0x0391;
constexpr uint32_t kLookalikeLast = 0x04BB;

constexpr auto kLookalikes = [] {
  std::array<char, kLookalikeLast - kLookalikeFirst + 1> t{};
  struct Pair {
    uint32_t cp;
    char ascii;
  };
  constexpr Pair pairs[] = {
      // Greek capitals
      {0x0391, 'A'}, {0x0392, 'B'}, {0x0395, 'E'}, {0x0397, 'H'}, {0x0399, 'I'},
      {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'}, {0x039F, 'O'}, {0x03A1, 'P'},
      {0x03A4, 'T'}, {0x03A7, 'X'}, {0x0396, 'Z'},
      // Greek small letters
      {0x03B1, 'a'}, {0x03B5, 'e'}, {0x03B9, 'i'}, {0x03BA, 'k'}, {0x03BF, 'o'},
      {0x03C1, 'p'}, {0x03C4, 't'}, {0x03BD, 'v'},
      // Cyrillic capitals
      {0x0410, 'A'}, {0x0412, 'B'}, {0x0421, 'C'}, {0x0415, 'E'}, {0x041D, 'H'},
      {0x041A, 'K'}, {0x041C, 'M'}, {0x041E, 'O'}, {0x0420, 'P'}, {0x0422, 'T'},
      {0x0425, 'X'}, {0x0423, 'Y'},
      // Cyrillic small letters
      {0x0430, 'a'}, {0x0432, 'b'}, {0x0441, 'c'}, {0x0435, 'e'}, {0x043D, 'h'},
      {0x04BB, 'h'}, {0x0456, 'i'}, {0x043A, 'k'}, {0x043C, 'm'}, {0x043E, 'o'},
      {0x0440, 'p'}, {0x0442, 't'}, {0x0445, 'x'}, {0x0443, 'y'},
  };
  static_assert(sizeof(pairs) / sizeof(pairs[0]) == 47);
  for (const Pair& p : pairs) t[p.cp - kLookalikeFirst] = p.ascii;
  return t;
}();

char lookalike(uint32_t cp) {
  if (cp < kLookalikeFirst || cp > kLookalikeLast) return 0;
  return kLookalikes[cp - kLookalikeFirst];
}

// The ASCII digit a Chinese numeral stands for, or 0 when cp is none.
char chinese_numeral(uint32_t cp) {
  switch (cp) {
    case 0x96F6: return '0';  // 零
    case 0x4E00: case 0x58F9: return '1';  // 一 壹
    case 0x4E8C: case 0x8D30: return '2';  // 二 贰
    case 0x4E09: case 0x53C1: return '3';  // 三 叁
    case 0x56DB: case 0x8086: return '4';  // 四 肆
    case 0x4E94: case 0x4F0D: return '5';  // 五 伍
    case 0x516D: case 0x9646: return '6';  // 六 陆
    case 0x4E03: case 0x67D2: return '7';  // 七 柒
    case 0x516B: case 0x634C: return '8';  // 八 捌
    case 0x4E5D: case 0x7396: return '9';  // 九 玖
    default: return 0;
  }
}

bool is_digit_char(uint32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  if (chinese_numeral(cp) != 0) return true;
  utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO;
}

bool is_run_separator(uint32_t cp) {
  switch (cp) {
    case '\t': case ' ': case '-': case '.': case '/': case ':': case ';':
    case 0x00B7: case 0x3001:
      return true;
    default:
      return false;
  }
}

constexpr utf8proc_option_t kNfkc =
    static_cast<utf8proc_option_t>(UTF8PROC_COMPAT | UTF8PROC_COMPOSE | UTF8PROC_STABLE);

// Appends the NFKC form of the single character cp to out and returns the
// number of code points appended.
size_t append_nfkc(uint32_t cp, std::vector<uint32_t>& out) {
  // Nothing below U+00A0 has a decomposition, and a character without one is
  // its own NFKC form: the common case needs one table lookup at most.
  if (cp < 0xA0) {
    out.push_back(cp);
    return 1;
  }
  const utf8proc_property_t* prop = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
  bool hangul_syllable = cp >= 0xAC00 && cp <= 0xD7A3;  // decomposes and recomposes to itself
  if (prop->decomp_seqindex == UINT16_MAX || hangul_syllable) {
    out.push_back(cp);
    return 1;
  }
  std::string one;
  utf8::append(one, cp);
  // The longest NFKC expansion of one character is 18 code points.
  std::array<utf8proc_int32_t, 32> buf;
  auto bytes = reinterpret_cast<const utf8proc_uint8_t*>(one.data());
  auto len = static_cast<utf8proc_ssize_t>(one.size());
  utf8proc_ssize_t n = utf8proc_decompose(bytes, len, buf.data(), buf.size(), kNfkc);
  std::vector<utf8proc_int32_t> big;
  utf8proc_int32_t* data = buf.data();
  if (n > static_cast<utf8proc_ssize_t>(buf.size())) {
    big.resize(static_cast<size_t>(n));
    n = utf8proc_decompose(bytes, len, big.data(), n, kNfkc);
    data = big.data();
  }
  if (n > 0) n = utf8proc_normalize_utf32(data, n, kNfkc);
  if (n <= 0) {
    // Valid input cannot fail here; keeping the character loses nothing.
    out.push_back(cp);
    return 1;
  }
  for (utf8proc_ssize_t k = 0; k < n; ++k) out.push_back(static_cast<uint32_t>(data[k]));
  return static_cast<size_t>(n);
}

// Replaces the Chinese numerals of qualifying digit runs in place; returns
// whether anything was replaced.
bool convert_numeral_runs(std::vector<uint32_t>& work) {
  bool replaced = false;
  size_t n = work.size(), k = 0;
  while (k < n) {
    if (!is_digit_char(work[k])) {
      ++k;
      continue;
    }
    size_t begin = k, digits = 0;
    bool has_numeral = false;
    for (; k < n; ++k) {
      uint32_t c = work[k];
      if (is_digit_char(c)) {
        ++digits;
        has_numeral = has_numeral || chinese_numeral(c) != 0;
      } else if (!is_run_separator(c)) {
        break;
      }
    }
    // k now holds the character that stopped the run; the scan resumes there.
    if (digits >= 7 && has_numeral) {
      for (size_t m = begin; m < k; ++m) {
        if (char d = chinese_numeral(work[m])) {
          work[m] = static_cast<uint32_t>(d);
          replaced = true;
        }
      }
    }
  }
  return replaced;
}

}  // namespace

NormalizedText normalize_text(std::string_view text) {
  if (is_ascii(text)) return {std::string(text), std::nullopt};

  std::vector<uint32_t> work;
  work.reserve(text.size());
  // While no character was removed or expanded the map is the identity, so
  // it is only written out from the first such change on.
  OffsetMap map;
  bool mapped = false;
  bool changed = false;
  bool has_numeral = false;
  auto start_map = [&](size_t upto) {
    map.reserve(work.capacity());
    for (size_t k = 0; k < upto; ++k) map.push_back(k);
    mapped = true;
  };

  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  uint64_t orig = 0;
  for (size_t i = 0; i < text.size(); ++orig) {
    uint32_t cp;
    if (p[i] < 0x80) {
      cp = p[i++];
    } else {
      cp = utf8::decode(text, i);
    }
    if (cp < 0x80) {
      work.push_back(cp);
      if (mapped) map.push_back(orig);
      continue;
    }
    if (is_removed(cp)) {
      if (!mapped) start_map(work.size());
      changed = true;
      continue;
    }
    if (char a = lookalike(cp)) {
      work.push_back(static_cast<uint32_t>(a));
      if (mapped) map.push_back(orig);
      changed = true;
      continue;
    }
    size_t before = work.size();
    size_t added = append_nfkc(cp, work);
    if (added != 1 || work[before] != cp) changed = true;
    if (added != 1 && !mapped) start_map(before);
    if (mapped) map.insert(map.end(), added, orig);
    for (size_t k = before; k < work.size(); ++k) {
      has_numeral = has_numeral || chinese_numeral(work[k]) != 0;
    }
  }

  if (has_numeral && convert_numeral_runs(work)) changed = true;
  if (!changed) return {std::string(text), std::nullopt};

  std::string out;
  out.reserve(text.size());
  for (uint32_t cp : work) utf8::append(out, cp);
  if (out == text) return {std::move(out), std::nullopt};
  if (!mapped) start_map(work.size());
  return {std::move(out), std::move(map)};
}

std::vector<Span> map_spans_to_original(const std::vector<Span>& spans,
                                        const std::optional<OffsetMap>& offset_map,
                                        uint64_t original_len) {
  if (!offset_map) return spans;
  const OffsetMap& map = *offset_map;
  std::vector<Span> out;
  out.reserve(spans.size());
  for (const auto& [s, e] : spans) {
    uint64_t start = s < map.size() ? map[s] : original_len;
    uint64_t end = e >= 1 && e - 1 < map.size() ? map[e - 1] + 1 : original_len;
    out.emplace_back(start, end);
  }
  return out;
}

}  // namespace quelt
