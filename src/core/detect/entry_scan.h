// The scan of one pattern entry over a text, resumable a stretch of text at a
// time: a caller runs every entry over one stretch while it is in cache, then
// over the next, with the same matches as one scan after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/detect/patterns.h"
#include "core/detect/search_windows.h"
#include "core/detect/start_sieve.h"
#include "core/detect/validators.h"
#include "core/util/regex.h"

namespace quelt {

// A match as found: an Entity is only made once all are found and sorted,
// so the list that grows while scanning holds a quarter of the bytes.
struct RawMatch {
  size_t start;  // bytes
  size_t end;
  uint32_t entry;
  bool refused;  // its validator said no
};

// Not thread-safe; text, entry, re, the feed's lists and the prefilter must
// outlive the scan.
class EntryScan {
 public:
  // With a feed (and re compiled for search_until), start positions far
  // from any literal hit or digit run are not tried; with `sifted`, a
  // StartSieve's allowed positions (which must outlive the scan), only
  // those are; with neither, every position is. lookup finds the entry's
  // validator by name. quick_context rules out, without the engine, the
  // contexts whose bytes cannot match (the plain search leaves it off).
  EntryScan(std::string_view text, const CallerPattern& entry, uint32_t index, const Regex& re,
            const Prefilter& pf, std::optional<WindowFeed> feed, const std::vector<uint64_t>* sifted,
            Validator (*lookup)(std::string_view), bool quick_context);
  EntryScan(const EntryScan&) = delete;
  EntryScan& operator=(const EntryScan&) = delete;

  // Scans on, appending the entry's matches to out in text order: with a
  // feed, over the windows of the hits and runs that start before bound;
  // without one, over the rest of the text once bound reaches its end.
  // A bound at or past the text's end finishes the scan.
  void run(size_t bound, std::vector<RawMatch>& out);

  bool done() const { return done_; }
  uint32_t index() const { return index_; }
  // True when a start position ran out of steps and was skipped (the entry
  // may have lost matches there); after 64 of them the scan ended early.
  bool gave_up() const { return limited_starts_ > 0; }

 private:
  // Most entries find nothing in a short text: their validator and context
  // and group searches are set up at their first match.
  void prepare();

  std::string_view text_;
  const CallerPattern& entry_;
  uint32_t index_;
  const Regex& re_;
  std::optional<WindowFeed> feed_;
  std::optional<WindowedSearch> windows_;
  std::optional<SievedSearch> sieved_;
  Validator (*lookup_)(std::string_view);
  bool quick_context_;
  Validator validator_ = nullptr;
  bool prepared_ = false;  // what only a match needs is set up
  MatchData md_;
  std::optional<MatchData> group_md_, prefix_md_, suffix_md_;
  int group_ = -1;
  size_t p_ = 0;  // the next start position to try
  size_t limited_starts_ = 0;
  bool done_ = false;
};

}  // namespace quelt
