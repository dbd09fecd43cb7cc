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
// to save engine calls.
std::vector<SearchWindow> search_windows(std::string_view text, const Prefilter& pf,
                                         const std::vector<uint32_t>* hits, const DigitRuns* digit_hits,
                                         const DigitRuns* counted);

// Windows for a prefilter with run_before: for each literal hit h, the run
// of characters with first bytes in pf.run_bytes that ends at h, and h.
std::vector<SearchWindow> run_windows(std::string_view text, const Prefilter& pf, const std::vector<uint32_t>& hits);

// Finds the same match as re.search(text, p, md) for increasing p, trying
// only start positions inside the windows that pf allows (prefilter.h):
// every other position provably fails, and cheaply, so no budget error is lost.
class WindowedSearch {
 public:
  WindowedSearch(const Regex& re, const Prefilter& pf, std::vector<SearchWindow> windows);

  Regex::Outcome search(std::string_view text, size_t p, MatchData& md);

 private:
  bool may_start(const unsigned char* s, size_t n, size_t q);
  bool enough_digits(const unsigned char* s, size_t n, size_t q);

  const Regex& re_;
  std::vector<SearchWindow> windows_;
  size_t next_ = 0;
  bool sifted_;  // pf rules out some start positions inside windows
  // pf's sifting rules, copied beside the windows.
  std::bitset<256> first_;
  bool no_digit_before_;
  bool counted_;
  size_t min_digits_, max_chars_;
  // The characters enough_digits last counted: [span_from_, span_end_), of
  // which span_chars_ characters and span_digits_ digits.
  size_t span_from_ = 0, span_end_ = 0, span_chars_ = 0, span_digits_ = 0;
};

}  // namespace quelt
