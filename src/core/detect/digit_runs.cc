#include "core/detect/digit_runs.h"

#include <algorithm>

#include "core/util/utf8.h"

namespace quelt {

DigitRuns::DigitRuns(std::string_view text, size_t max_runs) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint32_t digits = 0;
  bool open = false;
  // Room for the runs of a short message at once, rather than growing a step at a time.
  constexpr size_t kFirstRuns = 32;
  runs_.reserve(std::min(max_runs, kFirstRuns));
  before_.reserve(std::min(max_runs, kFirstRuns) + 1);
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    // Bytes below '0' and ASCII letters are the common case in prose.
    if (b < '0' || (b > '9' && b < 0x80)) {
      open = false;
      ++i;
      continue;
    }
    size_t len = utf8::seq_len(b);
    if (!maybe_digit(s, i, n)) {
      open = false;
      i += len;
      continue;
    }
    if (open) {
      runs_.back().last = static_cast<uint32_t>(i);
    } else {
      if (runs_.size() == max_runs) {
        overflowed_ = true;
        runs_.clear();
        runs_.shrink_to_fit();
        before_.clear();
        return;
      }
      before_.push_back(digits);
      runs_.push_back(Run{static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
      open = true;
    }
    ++digits;
    i += len;
  }
  before_.push_back(digits);
}

size_t DigitRuns::at_most(size_t lo, size_t hi, size_t& cursor) const {
  if (lo >= hi) return 0;
  // Runs [k0, k1) are those with a character in [lo, hi).
  // Windows start up to a pattern's lead before the last: step back only that far.
  if (cursor > runs_.size()) cursor = runs_.size();
  while (cursor > 0 && runs_[cursor - 1].last >= lo) --cursor;
  while (cursor < runs_.size() && runs_[cursor].last < lo) ++cursor;
  size_t k0 = cursor, k1 = cursor;
  while (k1 < runs_.size() && runs_[k1].first < hi) ++k1;
  if (k0 >= k1) return 0;
  auto count = [&](size_t k) { return static_cast<size_t>(before_[k + 1] - before_[k]); };
  size_t total = before_[k1] - before_[k0];
  // A run cut by the range holds no more digits than the bytes inside it.
  if (k0 + 1 == k1) {
    const Run& r = runs_[k0];
    size_t inside = std::min<size_t>(r.last + 1, hi) - std::max<size_t>(r.first, lo);
    return std::min(count(k0), inside);
  }
  const Run& a = runs_[k0];
  if (a.first < lo) total -= count(k0) - std::min(count(k0), static_cast<size_t>(a.last) + 1 - lo);
  const Run& z = runs_[k1 - 1];
  if (z.last >= hi) total -= count(k1 - 1) - std::min(count(k1 - 1), hi - z.first);
  return total;
}

}  // namespace quelt
