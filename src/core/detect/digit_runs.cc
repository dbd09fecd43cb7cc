#include "core/detect/digit_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/util/utf8.h"

namespace quelt {
namespace {

// True when none of the eight bytes at s is an ASCII digit or a byte of a
// non-ASCII character: none can start a digit, and a run ends before them.
bool no_digit_in_word(const unsigned char* s) {
  uint64_t w;
  std::memcpy(&w, s, 8);
  return (utf8::ascii_in_range(w, '0', '9') | (w & 0x8080808080808080ull)) == 0;
}

// Per byte at a character's start: 0 when the character may be a digit,
// else how far the next character starts (utf8::seq_len).
struct Steps {
  uint8_t step[256];
  constexpr Steps() : step() {
    for (int b = 0; b < 256; ++b) {
      step[b] = static_cast<uint8_t>(b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1);
    }
    for (int b = '0'; b <= '9'; ++b) step[b] = 0;
    for (unsigned char b : kDigitLeadBytes) step[b] = 0;
  }
};
constexpr Steps kSteps;

// The lists of the last scan on this thread, emptied, for the next: a short
// text then allocates nothing.
struct SpareLists {
  std::vector<DigitRuns::Run> runs;
  std::vector<uint32_t> before;
};
SpareLists& spare_lists() {
  thread_local SpareLists spare;
  return spare;
}
// Lists longer than this are freed rather than kept for the next scan.
constexpr size_t kKeptRuns = 256;

}  // namespace

DigitRuns::DigitRuns(std::string_view text, size_t max_runs) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  uint32_t digits = 0;
  bool open = false;
  SpareLists& spare = spare_lists();
  runs_ = std::move(spare.runs);
  before_ = std::move(spare.before);
  runs_.clear();
  before_.clear();
  // Room for the runs of a short message at once, rather than growing a step at a time.
  constexpr size_t kFirstRuns = 32;
  runs_.reserve(std::min(max_runs, kFirstRuns));
  before_.reserve(std::min(max_runs, kFirstRuns) + 1);
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    // Prose and ideographs are the common case: characters no digit starts with.
    if (size_t step = kSteps.step[b]; step != 0) {
      open = false;
      i += step;
      // Prose between numbers is skipped a word at a time.
      if (b < 0x80) {
        while (i + 8 <= n && no_digit_in_word(s + i)) i += 8;
      }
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

DigitRuns::~DigitRuns() {
  if (runs_.capacity() > kKeptRuns || before_.capacity() > kKeptRuns + 1) return;
  SpareLists& spare = spare_lists();
  spare.runs = std::move(runs_);
  spare.before = std::move(before_);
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
