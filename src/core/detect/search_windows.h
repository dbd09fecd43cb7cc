// The regions of a text where one pattern entry is searched: windows of
// start positions around the literal hits and digit runs its prefilter
// requires, without those that hold too few digits for any match, and the
// search that visits only them.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/detect/digit_runs.h"
#include "core/detect/prefilter.h"
#include "core/util/regex.h"

namespace quelt {

struct SearchWindow {
  size_t from;   // first start position to try, on a character boundary
  size_t limit;  // last one
};

// True when pf rules out some start positions inside its windows, which
// WindowedSearch then tries one by one.
bool sifts(const Prefilter& pf);

// Windows of start positions for an entry with prefilter pf: [h - max_lead,
// h] for each literal hit h (ascending), [first - max_lead, last] for each
// digit run when `digit_hits` is given; when `counted` is given and pf
// allows it, a window is dropped unless min_digits digits may start within
// max_bytes of it. Windows are ascending, and those close together are joined
// to save engine calls. Made by `runs`, for a prefilter with run_before,
// the window of a hit h is instead the run of characters with first bytes in
// pf.run_bytes that ends at h, and h.
//
// The windows come a stretch of text at a time, so that a scan can run every
// entry over one stretch while it is in cache. Splitting changes no result:
// the windows of all stretches cover the same start positions.
class WindowFeed {
 public:
  // The lists must outlive the feed.
  WindowFeed(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>* hits,
             const DigitRuns* digit_hits, const DigitRuns* counted);
  static WindowFeed runs(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>& hits);

  // Replaces out with the windows of the hits and runs that start before
  // `bound` and were not given yet.
  void next(size_t bound, std::vector<SearchWindow>& out);
  bool done() const { return i_ == hits_.size() && k_ == runs_.size(); }

 private:
  void add_run(size_t h, std::vector<SearchWindow>& out);

  std::string_view text_;
  const Prefilter& pf_;
  bool run_before_ = false;
  const std::vector<uint32_t>& hits_;
  const std::vector<DigitRuns::Run>& runs_;
  const DigitRuns* counted_;  // null: no window is dropped for its digits
  size_t gap_;
  size_t i_ = 0, k_ = 0;  // the next hit and run
  size_t cursor_ = 0;     // for counted_->at_most
};

// All the windows of a WindowFeed at once.
std::vector<SearchWindow> search_windows(std::string_view text, const Prefilter& pf,
                                         const std::vector<uint32_t>* hits, const DigitRuns* digit_hits,
                                         const DigitRuns* counted);
std::vector<SearchWindow> run_windows(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>& hits);

// Finds the same match as re.search(text, p, md) for increasing p, trying
// only start positions inside the windows that pf allows (prefilter.h):
// every other position provably fails, and cheaply, so no budget error is lost.
class WindowedSearch {
 public:
  WindowedSearch(const Regex& re, const Prefilter& pf, std::vector<SearchWindow> windows);

  Regex::Outcome search(std::string_view text, size_t p, MatchData& md);

  // Takes the feed's next windows, those before bound, in place of the spent ones.
  void refill(WindowFeed& feed, size_t bound) {
    feed.next(bound, windows_);
    next_ = 0;
  }

 private:
  bool may_start(const unsigned char* s, size_t n, size_t q);
  bool enough_digits(const unsigned char* s, size_t n, size_t q);

  const Regex& re_;
  std::vector<SearchWindow> windows_;
  size_t next_ = 0;
  bool sifted_;  // pf rules out some start positions inside windows
  // pf's sifting rules, copied beside the windows.
  std::bitset<256> first_;
  std::bitset<128> not_before_;
  bool counted_;
  size_t min_digits_, max_chars_;
  // The characters enough_digits last counted: [span_from_, span_end_), of
  // which span_chars_ characters and span_digits_ digits.
  size_t span_from_ = 0, span_end_ = 0, span_chars_ = 0, span_digits_ = 0;
};

}  // namespace quelt
