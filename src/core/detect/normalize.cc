#include "core/detect/normalize.h"

#include <utf8proc.h>

#include <array>
#include <algorithm>

#include "core/util/utf8.h"

namespace quelt {
namespace {

bool is_ascii(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  // Eight bytes at a time: any high bit means a non-ASCII byte.
  for (; i + 8 <= n; i += 8) {
    if (!utf8::ascii_word(p + i)) return false;
  }
  for (; i < n; ++i) {
    if (p[i] & 0x80) return false;
  }
  return true;
}

bool is_ascii_digit(unsigned char b) { return b >= '0' && b <= '9'; }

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

bool is_run_separator(uint32_t cp) {
  switch (cp) {
    case '\t': case ' ': case '-': case '.': case '/': case ':': case ';':
    case 0x00B7: case 0x3001:
      return true;
    default:
      return false;
  }
}

// Per-character properties the normalizer asks about, one byte per code
// point of the BMP (built once, read-only afterwards); astral characters are
// looked up directly.
enum : uint8_t {
  kRemoved = 1,      // a format character the normalizer drops
  kLookalike = 2,    // in the look-alike table
  kDecomposes = 4,   // has a decomposition mapping, so NFKC may change it
  kDigit = 8,        // ASCII digit, Chinese numeral, or category Nd, Nl or No
  kNumeral = 16,     // a Chinese numeral
  kSeparator = 32,   // run separator
};

uint8_t compute_flags(uint32_t cp) {
  uint8_t f = 0;
  if (is_removed(cp)) f |= kRemoved;
  if (lookalike(cp) != 0) f |= kLookalike;
  if (chinese_numeral(cp) != 0) f |= kNumeral | kDigit;
  if (is_run_separator(cp)) f |= kSeparator;
  const utf8proc_property_t* prop = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
  // Hangul syllables decompose algorithmically and recompose to themselves.
  bool hangul_syllable = cp >= 0xAC00 && cp <= 0xD7A3;
  if (prop->decomp_seqindex != UINT16_MAX && !hangul_syllable) f |= kDecomposes;
  auto cat = static_cast<utf8proc_category_t>(prop->category);
  if (cat == UTF8PROC_CATEGORY_ND || cat == UTF8PROC_CATEGORY_NL || cat == UTF8PROC_CATEGORY_NO) {
    f |= kDigit;
  }
  return f;
}

using BmpFlags = std::array<uint8_t, 0x10000>;

const BmpFlags& bmp_flags() {
  static const BmpFlags* table = [] {
    auto* t = new BmpFlags();
    for (uint32_t cp = 0; cp < 0x10000; ++cp) {
      (*t)[cp] = (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : compute_flags(cp);
    }
    return t;
  }();
  return *table;
}

inline uint8_t flags_of(const BmpFlags& bmp, uint32_t cp) {
  return cp < 0x10000 ? bmp[cp] : compute_flags(cp);
}

constexpr utf8proc_option_t kNfkc =
    static_cast<utf8proc_option_t>(UTF8PROC_COMPAT | UTF8PROC_COMPOSE | UTF8PROC_STABLE);

// NFKC form of the single character cp (at least U+0080), which has a
// decomposition mapping. The longest expansion of one character is 18 code points.
struct NfkcForm {
  std::array<utf8proc_int32_t, 32> cps;
  size_t size = 0;
};

NfkcForm nfkc_of(uint32_t cp) {
  NfkcForm r;
  unsigned char bytes[4];
  size_t len = 0;
  if (cp < 0x800) {
    bytes[len++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    bytes[len++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    bytes[len++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    bytes[len++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    bytes[len++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[len++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  }
  bytes[len++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  utf8proc_ssize_t n = utf8proc_decompose(bytes, static_cast<utf8proc_ssize_t>(len), r.cps.data(),
                                          static_cast<utf8proc_ssize_t>(r.cps.size()), kNfkc);
  if (n > 0 && n <= static_cast<utf8proc_ssize_t>(r.cps.size())) {
    n = utf8proc_normalize_utf32(r.cps.data(), n, kNfkc);
  }
  if (n <= 0 || n > static_cast<utf8proc_ssize_t>(r.cps.size())) {
    // Not reachable for valid input; keeping the character loses nothing.
    r.cps[0] = static_cast<utf8proc_int32_t>(cp);
    n = 1;
  }
  r.size = static_cast<size_t>(n);
  return r;
}

// Rewrites the digit run that occupies out[from, end) with its Chinese
// numerals as ASCII digits; the run only shrinks, so this works in place.
void convert_run(std::string& out, size_t from) {
  std::string_view run(out.data() + from, out.size() - from);
  size_t w = from;
  for (size_t i = 0; i < run.size();) {
    size_t start = i;
    uint32_t cp = utf8::decode(run, i);
    if (char d = chinese_numeral(cp)) {
      out[w++] = d;
    } else {
      for (size_t k = start; k < i; ++k) out[w++] = run[k];
    }
  }
  out.resize(w);
}

// One pass over the input. Unchanged characters are not copied one by one:
// the input bytes from `flushed` on are the pending output and are appended
// only when a changed character needs the output to be exact.
class Normalizer {
 public:
  explicit Normalizer(std::string_view text) : text_(text), bmp_(bmp_flags()) {}

  NormalizedRuns run() {
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t size = text_.size();
    for (size_t i = 0; i < size; ++orig_) {
      // A character that is its own output and no digit changes nothing but
      // the counts outside a digit run: a run of them is passed in one step.
      if (!in_run_) {
        size_t j = i;
        uint64_t n = 0;
        while (j < size) {
          const unsigned char b = p[j];
          if (b < 0x80) {
            if (is_ascii_digit(b)) break;
            ++j;
          } else if (b < 0xE0) {
            uint32_t c = ((b & 0x1Fu) << 6) | (p[j + 1] & 0x3Fu);
            if (bmp_[c] & (kRemoved | kLookalike | kDecomposes | kDigit)) break;
            j += 2;
          } else if (b < 0xF0) {
            uint32_t c = ((b & 0x0Fu) << 12) | ((p[j + 1] & 0x3Fu) << 6) | (p[j + 2] & 0x3Fu);
            if (bmp_[c] & (kRemoved | kLookalike | kDecomposes | kDigit)) break;
            j += 3;
          } else {
            break;  // astral characters take the full path
          }
          ++n;
        }
        if (n > 0) {
          if (mapped_) map_.push_run(orig_, n);
          produced_ += n;
          orig_ += n - 1;  // the loop counts the last one
          i = j;
          continue;
        }
      }
      size_t char_start = i;
      uint32_t cp = p[i];
      // Valid UTF-8 (the caller's promise): decode without checks.
      if (cp < 0x80) {
        ++i;
      } else if (cp < 0xE0) {
        cp = ((cp & 0x1F) << 6) | (p[i + 1] & 0x3F);
        i += 2;
      } else if (cp < 0xF0) {
        cp = ((cp & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
        i += 3;
      } else {
        cp = ((cp & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
             (p[i + 3] & 0x3F);
        i += 4;
      }
      uint8_t f = flags_of(bmp_, cp);
      if ((f & (kRemoved | kLookalike | kDecomposes)) == 0) {
        keep(f, char_start);
        continue;
      }
      flush(char_start);
      flushed_ = i;  // the original character is replaced by what follows
      if (f & kRemoved) {
        changed_ = true;
        start_map();
        continue;
      }
      if (f & kLookalike) {
        emit(static_cast<uint32_t>(lookalike(cp)));
        continue;
      }
      // Full-width ASCII forms, common in CJK text, are their ASCII characters shifted.
      if (cp >= 0xFF01 && cp <= 0xFF5E) {
        emit(cp - 0xFEE0);
        continue;
      }
      NfkcForm form = nfkc_of(cp);
      if (form.size != 1) start_map();
      for (size_t k = 0; k < form.size; ++k) emit(static_cast<uint32_t>(form.cps[k]));
    }
    if (in_run_) end_run(size);
    if (!changed_) return {};
    flush(size);
    if (out_ == text_) return {};
    if (!mapped_) start_map();
    return {std::move(out_), std::move(map_)};
  }

 private:
  // An input character that is its own output, at input offset char_start.
  void keep(uint8_t f, size_t char_start) {
    track_run(f, out_.size() + (char_start - flushed_), char_start);
    if (mapped_) map_.push(orig_);
    ++produced_;
  }

  // An output character that differs from the input at this place.
  void emit(uint32_t cp) {
    track_run(flags_of(bmp_, cp), out_.size(), flushed_);
    utf8::append(out_, cp);
    if (mapped_) map_.push(orig_);
    ++produced_;
    changed_ = true;
  }

  // Feeds one output character, at output byte offset out_pos, to the
  // numeral-run scan; input_pos is where the pending input ends before it.
  void track_run(uint8_t f, size_t out_pos, size_t input_pos) {
    if (f & kDigit) {
      if (!in_run_) {
        in_run_ = true;
        run_start_ = out_pos;
      }
      ++run_digits_;
      run_numeral_ = run_numeral_ || (f & kNumeral);
    } else if (in_run_ && !(f & kSeparator)) {
      end_run(input_pos);
    }
  }

  void end_run(size_t input_pos) {
    if (run_digits_ >= 7 && run_numeral_) {
      flush(input_pos);
      convert_run(out_, run_start_);
      changed_ = true;
    }
    in_run_ = false;
    run_digits_ = 0;
    run_numeral_ = false;
  }

  void flush(size_t upto) {
    // The output is about as long as the input: one allocation, not a doubling series.
    if (out_.capacity() < text_.size() && upto > flushed_) out_.reserve(text_.size() + 64);
    if (upto > flushed_) out_.append(text_.data() + flushed_, upto - flushed_);
    flushed_ = upto;
  }

  // The map is the identity until the first removal or expansion; write
  // it out from then on.
  void start_map() {
    if (mapped_) return;
    map_.push_identity(produced_);
    mapped_ = true;
  }

  std::string_view text_;
  const BmpFlags& bmp_;
  std::string out_;
  size_t flushed_ = 0;
  bool changed_ = false;
  OffsetRuns map_;
  bool mapped_ = false;
  uint64_t orig_ = 0;      // offset of the current input character
  uint64_t produced_ = 0;  // output characters so far
  bool in_run_ = false;
  size_t run_start_ = 0;   // output byte offset of the run's first digit
  size_t run_digits_ = 0;
  bool run_numeral_ = false;
};

}  // namespace

uint64_t OffsetRuns::at(uint64_t i) const {
  auto it = std::upper_bound(anchors_.begin(), anchors_.end(), i,
                             [](uint64_t v, const std::pair<uint64_t, uint64_t>& a) { return v < a.first; });
  // anchors_ starts at index 0 whenever the map is not empty.
  --it;
  return it->second + (i - it->first);
}

void OffsetRuns::push(uint64_t original) {
  if (size_ == 0 || original != last_ + 1) anchors_.emplace_back(size_, original);
  last_ = original;
  ++size_;
}

void OffsetRuns::push_run(uint64_t original, uint64_t n) {
  if (n == 0) return;
  push(original);
  size_ += n - 1;
  last_ = original + (n - 1);
}

void OffsetRuns::push_identity(uint64_t n) {
  if (n == 0) return;
  anchors_.emplace_back(0, 0);
  size_ = n;
  last_ = n - 1;
}

OffsetMap OffsetRuns::expand() const {
  OffsetMap map;
  map.reserve(size_);
  for (size_t k = 0; k < anchors_.size(); ++k) {
    uint64_t end = k + 1 < anchors_.size() ? anchors_[k + 1].first : size_;
    for (uint64_t i = anchors_[k].first; i < end; ++i) map.push_back(anchors_[k].second + (i - anchors_[k].first));
  }
  return map;
}

NormalizedRuns normalize_text_runs(std::string_view text) {
  if (is_ascii(text)) return {};
  return Normalizer(text).run();
}

NormalizedText normalize_text(std::string_view text) {
  NormalizedRuns r = normalize_text_runs(text);
  if (!r.text) return {};
  return {std::move(r.text), r.offset_map->expand()};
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

std::vector<Span> map_spans_to_original(const std::vector<Span>& spans,
                                        const std::optional<OffsetRuns>& offset_map,
                                        uint64_t original_len) {
  if (!offset_map) return spans;
  const OffsetRuns& map = *offset_map;
  std::vector<Span> out;
  out.reserve(spans.size());
  for (const auto& [s, e] : spans) {
    uint64_t start = s < map.size() ? map.at(s) : original_len;
    uint64_t end = e >= 1 && e - 1 < map.size() ? map.at(e - 1) + 1 : original_len;
    out.emplace_back(start, end);
  }
  return out;
}

}  // namespace quelt
