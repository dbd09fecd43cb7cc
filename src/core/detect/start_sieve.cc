#include "core/detect/start_sieve.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/util/utf8.h"

namespace quelt {
namespace {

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

StartClasses::StartClasses(std::span<const Prefilter* const> filters) : set_of_(filters.size(), 0) {
  std::fill(std::begin(class_of_), std::end(class_of_), kNone);
  // Filters with the same first bytes share one set.
  std::map<std::string, uint32_t> sets;
  for (size_t f = 0; f < filters.size(); ++f) {
    if (filters[f] == nullptr) continue;
    auto [it, fresh] = sets.emplace(filters[f]->first_bytes.to_string(), static_cast<uint32_t>(sets.size()));
    set_of_[f] = it->second;
  }
  set_classes_.assign(std::max<size_t>(sets.size(), 1), Classes{});
  // A byte's class is the set of filters that take it as a first byte.
  std::map<std::string, uint8_t> ids;
  std::string taken(filters.size(), '0');
  for (int b = 0; b < 256; ++b) {
    if (utf8::is_continuation(static_cast<unsigned char>(b))) continue;  // never starts a character
    bool any = false;
    for (size_t f = 0; f < filters.size(); ++f) {
      bool t = filters[f] != nullptr && filters[f]->first_bytes.test(static_cast<size_t>(b));
      taken[f] = t ? '1' : '0';
      any = any || t;
    }
    if (!any) continue;
    auto [it, fresh] = ids.emplace(taken, static_cast<uint8_t>(ids.size()));
    if (fresh && ids.size() > kMaxClasses) return;
    class_of_[b] = it->second;
    for (size_t f = 0; f < filters.size(); ++f) {
      if (taken[f] == '1') set_classes_[set_of_[f]][it->second / 64] |= uint64_t{1} << (it->second % 64);
    }
  }
  classes_ = ids.size();
  usable_ = true;
}

StartSieve::Scratch& StartSieve::pool() {
  thread_local Scratch scratch;
  return scratch;
}

StartSieve::StartSieve(std::string_view text, const StartClasses& classes)
    : text_(text), classes_(classes), words_(text.size() / 64 + 1), s_(std::move(pool())) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  s_.class_bits.assign(classes.classes_ * words_, 0);
  s_.present.fill(0);
  s_.set_bits.resize(classes.set_classes_.size() * words_);
  s_.set_done.assign(classes.set_classes_.size(), 0);
  s_.ascii_digits.assign(words_, 0);
  s_.digits_before.resize(n + 1);
  s_.char_index.resize(n + 1);
  // At most one character a byte, and the text's size after them.
  s_.char_start.resize(n + 1);
  uint16_t* digits_before = s_.digits_before.data();
  uint16_t* char_index = s_.char_index.data();
  uint16_t* char_start = s_.char_start.data();
  uint64_t* class_bits = s_.class_bits.data();
  uint64_t* ascii_digits = s_.ascii_digits.data();
  uint16_t digits = 0, chars = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = s[i];
    digits_before[i] = digits;
    char_index[i] = chars;
    if (utf8::is_continuation(b)) continue;
    char_start[chars++] = static_cast<uint16_t>(i);
    uint64_t bit = uint64_t{1} << (i % 64);
    if (uint8_t c = classes.class_of_[b]; c != StartClasses::kNone) {
      class_bits[c * words_ + i / 64] |= bit;
      s_.present[c / 64] |= uint64_t{1} << (c % 64);
    }
    if (b < 0x80) {
      if (static_cast<unsigned char>(b - '0') < 10) {
        ascii_digits[i / 64] |= bit;
        ++digits;
      }
    } else if (maybe_digit(s, i, n)) {
      ++digits;
    }
  }
  digits_before[n] = digits;
  char_index[n] = chars;
  char_start[chars] = static_cast<uint16_t>(n);
  s_.char_start.resize(size_t{chars} + 1);
}

StartSieve::~StartSieve() { pool() = std::move(s_); }

bool StartSieve::allowed(size_t entry, const Prefilter& pf, const std::vector<uint32_t>* hits,
                         const DigitRuns* runs, std::vector<uint64_t>& out) const {
  const size_t n = text_.size();
  const size_t lead = pf.max_lead;
  const bool counted = pf.digit_counted;
  const size_t max_bytes = pf.max_bytes, min_digits = pf.min_digits;
  // The windows of search_windows, a window dropped where too few digits
  // start within max_bytes of it for any match.
  if (counted && digits_in(0, n) < min_digits) return false;  // no window can hold enough
  std::vector<uint64_t>& windows = s_.windows;
  windows.assign(words_, 0);
  uint64_t* win = windows.data();
  const uint16_t* digits_before = s_.digits_before.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  bool any = false;
  auto add = [&](size_t first, size_t last) {
    size_t from = first > lead ? first - lead : 0;
    while (from > 0 && utf8::is_continuation(bytes[from])) --from;
    if (counted) {
      size_t reach = max_bytes >= n - last ? n : last + max_bytes;
      if (size_t{digits_before[reach]} - digits_before[from] < min_digits) return;
    }
    set_range(win, from, last);
    any = true;
  };
  if (hits != nullptr) {
    for (uint32_t h : *hits) add(h, h);
  }
  if (runs != nullptr) {
    for (const DigitRuns::Run& r : runs->runs()) add(r.first, r.last);
  }
  if (!any) return false;

  // Its first bytes: the union of the rows of their classes that the text
  // holds, made once per text for all entries that share them.
  const uint32_t set = classes_.set_of_[entry];
  uint64_t* first = &s_.set_bits[set * words_];
  if (!s_.set_done[set]) {
    std::fill(first, first + words_, 0);
    const StartClasses::Classes& mine = classes_.set_classes_[set];
    for (size_t k = 0; k < mine.size(); ++k) {
      for (uint64_t m = mine[k] & s_.present[k]; m != 0; m &= m - 1) {
        const uint64_t* row = &s_.class_bits[(k * 64 + static_cast<size_t>(__builtin_ctzll(m))) * words_];
        for (size_t w = 0; w < words_; ++w) first[w] |= row[w];
      }
    }
    s_.set_done[set] = 1;
  }
  out.resize(words_);
  if (pf.no_digit_before) {
    uint64_t carry = 0;
    for (size_t w = 0; w < words_; ++w) {
      uint64_t d = s_.ascii_digits[w];
      out[w] = first[w] & win[w] & ~((d << 1) | carry);
      carry = d >> 63;
    }
  } else {
    for (size_t w = 0; w < words_; ++w) out[w] = first[w] & win[w];
  }
  if (pf.digit_counted && pf.max_chars != Prefilter::kUnbounded) {
    // min_digits digits must start within max_chars characters of the start.
    const size_t chars = s_.char_start.size() - 1;
    for (size_t w = 0; w < words_; ++w) {
      for (uint64_t m = out[w]; m != 0; m &= m - 1) {
        size_t q = w * 64 + static_cast<size_t>(__builtin_ctzll(m));
        size_t k = s_.char_index[q];
        size_t end = s_.char_start[std::min(chars, k + std::min(pf.max_chars, chars))];
        if (digits_in(q, end) < pf.min_digits) out[w] &= ~(uint64_t{1} << (q % 64));
      }
    }
  }
  uint64_t left = 0;
  for (size_t w = 0; w < words_; ++w) left |= out[w];
  return left != 0;
}

Regex::Outcome SievedSearch::search(std::string_view text, size_t p, MatchData& md) {
  // Allowed starts closer than this are tried in one engine call, as WindowedSearch does.
  constexpr size_t kJoinGap = 8;
  for (;;) {
    size_t q = next_start(p);
    if (q == SIZE_MAX) return Regex::Outcome::kNoMatch;
    size_t last = q;
    for (size_t r = next_start(q + 1); r != SIZE_MAX && r <= last + kJoinGap; r = next_start(r + 1)) last = r;
    Regex::Outcome st = re_.search_until(text, q, last, md);
    if (st != Regex::Outcome::kNoMatch) return st;
    p = last + 1;
  }
}

}  // namespace quelt
