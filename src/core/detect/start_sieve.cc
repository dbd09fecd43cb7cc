#include "core/detect/start_sieve.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <bit>
#include <map>
#include <string>

#include "core/util/utf8.h"

namespace quelt {
namespace {

// The union of the rows (kWords words each, stride apart) of the classes in
// `pick`, held in registers while they are read; for texts of up to 512 bytes.
template <size_t kWords>
void unite_rows(const uint64_t* __restrict rows, size_t stride, const std::array<uint64_t, 4>& pick,
                uint64_t* __restrict into) {
  uint64_t acc[kWords] = {};
  for (size_t k = 0; k < pick.size(); ++k) {
    for (uint64_t m = pick[k]; m != 0; m &= m - 1) {
      const uint64_t* row = rows + (k * 64 + static_cast<size_t>(std::countr_zero(m))) * stride;
      for (size_t w = 0; w < kWords; ++w) acc[w] |= row[w];
    }
  }
  for (size_t w = 0; w < kWords; ++w) into[w] = acc[w];
}

// As unite_rows, for rows of any length.
void unite_rows(const uint64_t* __restrict rows, size_t stride, const std::array<uint64_t, 4>& pick,
                uint64_t* __restrict into) {
  if (stride == 4) return unite_rows<4>(rows, stride, pick, into);
  if (stride == 8) return unite_rows<8>(rows, stride, pick, into);
  std::fill(into, into + stride, 0);
  for (size_t k = 0; k < pick.size(); ++k) {
    for (uint64_t m = pick[k]; m != 0; m &= m - 1) {
      const uint64_t* row = rows + (k * 64 + static_cast<size_t>(std::countr_zero(m))) * stride;
      for (size_t w = 0; w < stride; ++w) into[w] |= row[w];
    }
  }
}

// Sets bits [from, last] of a bitset; inline, as it runs once per literal hit and digit run.
[[gnu::always_inline]] inline void set_range(uint64_t* bits, size_t from, size_t last) {
  size_t w0 = from / 64, w1 = last / 64;
  uint64_t lo = ~uint64_t{0} << (from % 64);
  uint64_t hi = ~uint64_t{0} >> (63 - last % 64);
  if (w0 == w1) {
    bits[w0] |= lo & hi;
    return;
  }
  bits[w0] |= lo;
  for (size_t w = w0 + 1; w < w1; ++w) bits[w] = ~uint64_t{0};
  bits[w1] |= hi;
}

}  // namespace

namespace {

// The distinct sets that get(filter) gives over the filters for which it
// gives any (non-null filters whose set is not empty), and per filter the
// index of its set; the other filters keep theirs.
template <size_t N, class Get>
std::vector<std::bitset<N>> distinct_sets(std::span<const Prefilter* const> filters, Get get,
                                          std::vector<uint32_t>& set_of) {
  std::map<std::string, uint32_t> index;
  std::vector<std::bitset<N>> sets;
  for (size_t f = 0; f < filters.size(); ++f) {
    const std::bitset<N>* bits = filters[f] != nullptr ? get(*filters[f]) : nullptr;
    if (bits == nullptr) continue;
    auto [it, fresh] = index.emplace(bits->to_string(), static_cast<uint32_t>(sets.size()));
    if (fresh) sets.push_back(*bits);
    set_of[f] = it->second;
  }
  return sets;
}

// Bytes in classes: the bytes of one class are held alike by every one of
// `sets`, and a byte none holds (or that `skip` passes over) is in none.
// Per set, the classes it is the union of. False when that takes more than
// max_classes classes.
template <size_t N>
bool partition_bytes(const std::vector<std::bitset<N>>& sets, size_t max_classes, bool (*skip)(size_t),
                     uint8_t (&class_of)[N], std::vector<std::array<uint64_t, 4>>& set_classes, size_t& classes) {
  std::map<std::string, uint8_t> ids;
  std::string held(sets.size(), '0');
  set_classes.assign(sets.size(), {});
  for (size_t b = 0; b < N; ++b) {
    if (skip != nullptr && skip(b)) continue;
    bool any = false;
    for (size_t k = 0; k < sets.size(); ++k) {
      held[k] = sets[k].test(b) ? '1' : '0';
      any = any || held[k] == '1';
    }
    if (!any) continue;
    auto [it, fresh] = ids.emplace(held, static_cast<uint8_t>(ids.size()));
    if (fresh && ids.size() > max_classes) return false;
    class_of[b] = it->second;
    for (size_t k = 0; k < sets.size(); ++k) {
      if (held[k] == '1') set_classes[k][it->second / 64] |= uint64_t{1} << (it->second % 64);
    }
  }
  classes = ids.size();
  return true;
}

bool never_starts(size_t b) { return utf8::is_continuation(static_cast<unsigned char>(b)); }

}  // namespace

StartClasses::StartClasses(std::span<const Prefilter* const> filters)
    : set_of_(filters.size(), 0), before_of_(filters.size(), kNoBefore) {
  std::fill(std::begin(class_of_), std::end(class_of_), kNone);
  std::fill(std::begin(kind_of_), std::end(kind_of_), kNone);
  // Refused bytes before a start: filters with the same ones share a set, and
  // a byte's kind is the sets that hold it.
  std::vector<std::bitset<128>> refused = distinct_sets<128>(
      filters, [](const Prefilter& pf) { return pf.not_before.none() ? nullptr : &pf.not_before; }, before_of_);
  std::vector<Classes> kinds;
  if (partition_bytes(refused, 64, nullptr, kind_of_, kinds, kinds_)) {
    for (const Classes& k : kinds) before_kinds_.push_back(k[0]);
  } else {  // too many kinds: no byte before a start is refused, which is only slower
    kinds_ = 0;
    std::fill(std::begin(kind_of_), std::end(kind_of_), kNone);
    std::fill(before_of_.begin(), before_of_.end(), kNoBefore);
  }
  // Filters with the same first bytes share one set, and a byte's class is the
  // sets that take it as a first byte (no continuation byte starts a character).
  std::vector<std::bitset<256>> firsts =
      distinct_sets<256>(filters, [](const Prefilter& pf) { return &pf.first_bytes; }, set_of_);
  if (!partition_bytes(firsts, kMaxClasses, never_starts, class_of_, set_classes_, classes_)) return;
  set_classes_.resize(std::max<size_t>(set_classes_.size(), 1));
  usable_ = true;
}

StartSieve::Scratch& StartSieve::pool() {
  thread_local Scratch scratch;
  return scratch;
}

StartSieve::StartSieve(std::string_view text, const StartClasses& classes)
    : text_(text), classes_(classes), words_(text.size() / 64 + 1), stride_((words_ + 3) & ~size_t{3}),
      s_(std::move(pool())) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  s_.class_bits.assign(classes.classes_ * stride_, 0);
  s_.seen.assign(classes.classes_, 0);
  s_.set_bits.resize(classes.set_classes_.size() * stride_);
  s_.set_done.assign(classes.set_classes_.size(), 0);
  s_.kind_bits.assign(classes.kinds_ * words_, 0);
  s_.before_bits.resize(classes.before_kinds_.size() * words_);
  s_.before_done.assign(classes.before_kinds_.size(), 0);
  s_.windows.resize(words_);
  s_.shared_row.fill(0);
  s_.shared_rows = 0;
  s_.shared_windows.resize(kShared * words_);
  s_.runs_of = nullptr;
  s_.digits_before.resize(n + 1);
  size_t i = 0;
  while (i + 8 <= n && utf8::ascii_word(s + i)) i += 8;
  while (i < n && s[i] < 0x80) ++i;
  ascii_ = i == n;
  uint16_t* digits_before = s_.digits_before.data();
  uint64_t* class_bits = s_.class_bits.data();
  uint64_t* kind_bits = s_.kind_bits.data();
  // A flag a class, so that a byte stores where an update would load first.
  uint8_t* seen = s_.seen.data();
  uint16_t digits = 0;
  if (ascii_) {
    // One character a byte: no character index is needed.
    for (i = 0; i < n; ++i) {
      unsigned char b = s[i];
      digits_before[i] = digits;
      uint64_t bit = uint64_t{1} << (i % 64);
      if (uint8_t c = classes.class_of_[b]; c != StartClasses::kNone) {
        class_bits[c * stride_ + i / 64] |= bit;
        seen[c] = 1;
      }
      if (uint8_t k = classes.kind_of_[b]; k != StartClasses::kNone) kind_bits[k * words_ + i / 64] |= bit;
      if (static_cast<unsigned char>(b - '0') < 10) ++digits;
    }
    digits_before[n] = digits;
    chars_ = n;
    gather_present();
    return;
  }
  s_.char_index.resize(n + 1);
  // At most one character a byte, and the end after them.
  s_.digits_before_char.resize(n + 1);
  s_.continuation.clear();
  uint16_t* char_index = s_.char_index.data();
  uint16_t* digits_before_char = s_.digits_before_char.data();
  uint16_t chars = 0;
  unsigned char lead_max = 0;
  for (i = 0; i < n; ++i) {
    unsigned char b = s[i];
    digits_before[i] = digits;
    char_index[i] = chars;
    if (utf8::is_continuation(b)) continue;
    digits_before_char[chars++] = digits;
    uint64_t bit = uint64_t{1} << (i % 64);
    if (uint8_t c = classes.class_of_[b]; c != StartClasses::kNone) {
      class_bits[c * stride_ + i / 64] |= bit;
      seen[c] = 1;
    }
    if (b < 0x80) {
      if (uint8_t k = classes.kind_of_[b]; k != StartClasses::kNone) kind_bits[k * words_ + i / 64] |= bit;
      if (static_cast<unsigned char>(b - '0') < 10) ++digits;
    } else {
      lead_max = std::max(lead_max, b);
      if (maybe_digit(s, i, n)) ++digits;
    }
  }
  widest_ = lead_max >= 0xF0 ? 4 : lead_max >= 0xE0 ? 3 : 2;
  digits_before[n] = digits;
  char_index[n] = chars;
  digits_before_char[chars] = digits;
  chars_ = chars;
  gather_present();
}

void StartSieve::gather_present() {
  s_.present.fill(0);
  for (size_t c = 0; c < s_.seen.size(); ++c) s_.present[c / 64] |= uint64_t{s_.seen[c]} << (c % 64);
}

StartSieve::~StartSieve() { pool() = std::move(s_); }

template <bool kAscii, bool kCounted>
bool StartSieve::windows(const Prefilter& pf, const std::vector<uint32_t>* hits, const DigitRuns* runs,
                         uint64_t* win) const {
  const size_t n = text_.size();
  const size_t lead = pf.max_lead;
  // Clamped so that a reach past the end needs no overflow test.
  const size_t max_bytes = std::min(pf.max_bytes, n), min_digits = pf.min_digits;
  std::fill(win, win + words_, 0);
  const uint16_t* digits_before = s_.digits_before.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  bool any = false;
  // Hits and runs are each ascending, so a window that meets the one before
  // grows it instead of being set on its own.
  size_t open_from = 0, open_last = 0;
  bool open = false;
  auto add = [&](size_t first, size_t last) {
    size_t from = first > lead ? first - lead : 0;
    if constexpr (!kAscii) {
      while (from > 0 && utf8::is_continuation(bytes[from])) --from;
    }
    if constexpr (kCounted) {
      size_t reach = std::min(n, last + max_bytes);
      if (size_t{digits_before[reach]} - digits_before[from] < min_digits) return;
    }
    if (open && from >= open_from && from <= open_last + 1) {
      open_last = std::max(open_last, last);
      return;
    }
    if (open) set_range(win, open_from, open_last);
    open_from = from;
    open_last = last;
    open = true;
  };
  if (hits != nullptr) {
    for (uint32_t h : *hits) add(h, h);
  }
  if (runs != nullptr) {
    // The runs start again from the left: the hits' last window is closed first.
    if (open) set_range(win, open_from, open_last);
    any = any || open;
    open = false;
    for (const DigitRuns::Run& r : runs->runs()) add(r.first, r.last);
  }
  if (open) set_range(win, open_from, open_last);
  return any || open;
}

const uint64_t* StartSieve::continuation() const {
  if (!s_.continuation.empty()) return s_.continuation.data();
  s_.continuation.assign(words_ + 1, 0);
  const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    // Bytes 10xxxxxx: their top bit set and the next one clear, gathered to eight bits in byte order.
    uint64_t top = w & ~(w << 1) & 0x8080808080808080ull;
    uint64_t eight = ((top >> 7) * 0x0102040810204080ull) >> 56;
    s_.continuation[i / 64] |= eight << (i % 64);
  }
  for (; i < n; ++i) {
    if (utf8::is_continuation(s[i])) s_.continuation[i / 64] |= uint64_t{1} << (i % 64);
  }
  return s_.continuation.data();
}

void StartSieve::run_windows(const DigitRuns& runs, size_t lead, uint64_t* win) const {
  const size_t words = words_;
  if (s_.runs_of != &runs) {
    s_.run_cover.assign(words + 1, 0);
    s_.run_starts.assign(words + 1, 0);
    for (const DigitRuns::Run& r : runs.runs()) {
      set_range(s_.run_cover.data(), r.first, r.last);
      s_.run_starts[r.first / 64] |= uint64_t{1} << (r.first % 64);
    }
    s_.runs_of = &runs;
  }
  const uint64_t* cover = s_.run_cover.data();
  const uint64_t* starts = s_.run_starts.data();
  // t: the starts moved down by 1 to lead bytes, lead < 64, the spans
  // doubling; a word reads the one above it before that one changes.
  uint64_t t[kMaxText / 64 + 2];
  t[words] = 0;
  if (lead == 0) {
    std::fill(t, t + words, 0);
  } else {
    for (size_t w = 0; w < words; ++w) t[w] = (starts[w] >> 1) | (starts[w + 1] << 63);
    for (size_t span = 1; span < lead;) {
      const size_t k = std::min(span, lead - span);
      for (size_t w = 0; w < words; ++w) t[w] |= (t[w] >> k) | (t[w + 1] << (64 - k));
      span += k;
    }
  }
  for (size_t w = 0; w < words; ++w) t[w] |= cover[w];
  if (!ascii_) {
    // A window opening inside a character opens at its first byte, at most three bytes before.
    const uint64_t* cont = continuation();
    for (int pass = 0; pass < 3; ++pass) {
      for (size_t w = 0; w < words; ++w) t[w] |= ((t[w] & cont[w]) >> 1) | ((t[w + 1] & cont[w + 1]) << 63);
    }
  }
  std::copy(t, t + words, win);
}

const uint64_t* StartSieve::windows_for(const Prefilter& pf, const std::vector<uint32_t>* hits,
                                        const DigitRuns* runs) const {
  // A window with too few digits near it holds no start with enough digits
  // within max_chars characters when those characters span at most
  // max_bytes: the later test drops its starts, and the windows need no count.
  const bool counted = pf.digit_counted && !(pf.max_chars != Prefilter::kUnbounded && pf.max_chars <= pf.max_bytes / widest_);
  if (counted) {
    uint64_t* win = s_.windows.data();
    bool any = ascii_ ? windows<true, true>(pf, hits, runs, win) : windows<false, true>(pf, hits, runs, win);
    return any ? win : nullptr;
  }
  // The rows are the windows of one list of runs: every entry's runs are the text's.
  if (hits == nullptr && runs != nullptr && pf.max_lead < s_.shared_row.size() &&
      (s_.runs_of == nullptr || s_.runs_of == runs)) {
    if (runs->runs().empty()) return nullptr;
    uint8_t& row = s_.shared_row[pf.max_lead];
    if (row != 0) return &s_.shared_windows[(row - 1) * words_];
    uint64_t* win = s_.shared_rows < kShared ? &s_.shared_windows[s_.shared_rows * words_] : s_.windows.data();
    run_windows(*runs, pf.max_lead, win);
    if (s_.shared_rows < kShared) row = static_cast<uint8_t>(++s_.shared_rows);
    return win;
  }
  uint64_t* win = s_.windows.data();
  bool any = ascii_ ? windows<true, false>(pf, hits, runs, win) : windows<false, false>(pf, hits, runs, win);
  return any ? win : nullptr;
}

const uint64_t* StartSieve::first_bytes(uint32_t set) const {
  uint64_t* first = &s_.set_bits[set * stride_];
  if (s_.set_done[set]) return first;
  s_.set_done[set] = 1;
  // The union of the rows of its classes that the text holds.
  const StartClasses::Classes& mine = classes_.set_classes_[set];
  StartClasses::Classes pick;
  for (size_t k = 0; k < pick.size(); ++k) pick[k] = mine[k] & s_.present[k];
  unite_rows(s_.class_bits.data(), stride_, pick, first);
  return first;
}

template <bool kAscii>
void StartSieve::count_digits_ahead(const Prefilter& pf, std::vector<uint64_t>& out) const {
  // In an all-ASCII text a character is a byte, and both tables are digits_before.
  const uint16_t* char_index = kAscii ? nullptr : s_.char_index.data();
  const uint16_t* before = kAscii ? s_.digits_before.data() : s_.digits_before_char.data();
  const size_t chars = chars_, ahead = std::min(pf.max_chars, chars_), min_digits = pf.min_digits;
  for (size_t w = 0; w < words_; ++w) {
    uint64_t keep = out[w];
    for (uint64_t m = keep; m != 0; m &= m - 1) {
      size_t q = w * 64 + static_cast<size_t>(__builtin_ctzll(m));
      size_t k = kAscii ? q : char_index[q];
      if (size_t{before[std::min(chars, k + ahead)]} - before[k] < min_digits) keep &= ~(m & (0 - m));
    }
    out[w] = keep;
  }
}

bool StartSieve::allowed(size_t entry, const Prefilter& pf, const std::vector<uint32_t>* hits,
                         const DigitRuns* runs, std::vector<uint64_t>& out) const {
  // The windows of search_windows, a window dropped where too few digits
  // start within max_bytes of it for any match.
  const bool counted = pf.digit_counted;
  if (counted && digits_in(0, text_.size()) < pf.min_digits) return false;  // no window can hold enough
  const uint64_t* win = windows_for(pf, hits, runs);
  if (win == nullptr) return false;
  // Its first bytes, no refused byte before, and inside a window.
  const uint64_t* first = first_bytes(classes_.set_of_[entry]);
  out.resize(words_);
  uint64_t left = 0;
  if (const uint32_t before = classes_.before_of_[entry]; before != StartClasses::kNoBefore) {
    // Where its refused bytes stand, made once per text for the entries that share them.
    uint64_t* refused = &s_.before_bits[before * words_];
    if (!s_.before_done[before]) {
      std::fill(refused, refused + words_, 0);
      for (uint64_t m = classes_.before_kinds_[before]; m != 0; m &= m - 1) {
        const uint64_t* row = &s_.kind_bits[static_cast<size_t>(std::countr_zero(m)) * words_];
        for (size_t w = 0; w < words_; ++w) refused[w] |= row[w];
      }
      s_.before_done[before] = 1;
    }
    uint64_t carry = 0;
    for (size_t w = 0; w < words_; ++w) {
      uint64_t d = refused[w];
      out[w] = first[w] & win[w] & ~((d << 1) | carry);
      carry = d >> 63;
      left |= out[w];
    }
  } else {
    for (size_t w = 0; w < words_; ++w) {
      out[w] = first[w] & win[w];
      left |= out[w];
    }
  }
  if (left == 0 || !counted || pf.max_chars == Prefilter::kUnbounded) return left != 0;
  // min_digits digits must start within max_chars characters of the start.
  ascii_ ? count_digits_ahead<true>(pf, out) : count_digits_ahead<false>(pf, out);
  left = 0;
  for (size_t w = 0; w < words_; ++w) left |= out[w];
  return left != 0;
}

Regex::Outcome SievedSearch::search(std::string_view text, size_t p, MatchData& md) {
  // Allowed starts closer than this are tried in one engine call, as WindowedSearch does.
  constexpr size_t kJoinGap = 8;
  const uint64_t* bits = starts_.data();
  const size_t words = starts_.size();
  size_t w = p / 64;
  if (w >= words) return Regex::Outcome::kNoMatch;
  // The allowed starts not yet tried are those of x, in word w, and of the words after it.
  uint64_t x = bits[w] & (~uint64_t{0} << (p % 64));
  for (;;) {
    while (x == 0) {
      if (++w == words) return Regex::Outcome::kNoMatch;
      x = bits[w];
    }
    const size_t q = w * 64 + static_cast<size_t>(std::countr_zero(x));
    x &= x - 1;
    size_t last = q;
    for (;;) {
      if (x == 0) {
        // The next word starts more than the gap after last unless last is near its end.
        if (w + 1 == words || last + kJoinGap < (w + 1) * 64) break;
        x = bits[++w];
        continue;
      }
      size_t r = w * 64 + static_cast<size_t>(std::countr_zero(x));
      if (r > last + kJoinGap) break;
      last = r;
      x &= x - 1;
    }
    Regex::Outcome st = re_.search_until(text, q, last, md);
    if (st != Regex::Outcome::kNoMatch) return st;
  }
}

}  // namespace quelt
