// Literal prefilters for the pattern matcher.
//
// analyse_pattern derives, from a pattern's text alone, a set of literals one
// of which every match of the pattern must contain. The analysis is
// conservative: any construct it does not fully understand yields no
// prefilter, so a prefilter only ever rules out texts (or text regions)
// where the pattern provably cannot match.
//
// LiteralScan finds, in one pass over a text, where the literals of many
// prefilters occur.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

struct RequiredLiteral {
  std::string bytes;      // UTF-8, empty only for a digit
  bool caseless = false;  // compare with ASCII letters folded (never k or s, see .cc)
  bool digit = false;     // any one character that \d takes, instead of bytes
  bool operator==(const RequiredLiteral&) const = default;
};

struct Prefilter {
  static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

  // Empty: no literal is provably required, the pattern must always be run.
  std::vector<RequiredLiteral> literals;
  // Every match starting at byte s contains one of the literals starting at
  // a byte in [s, s + max_lead] (kUnbounded: somewhere in the match).
  size_t max_lead = kUnbounded;
  // True when a search may start anywhere in [s - max_lead, s] of a literal
  // hit s instead of at the caller's position with identical results: the
  // pattern has no \G, and a start position with no literal hit in reach
  // fails after far fewer steps than the engine's budget.
  bool windowed = false;

  bool usable() const { return !literals.empty(); }
};

// pattern is the text given to the engine (after \u rewriting).
Prefilter analyse_pattern(std::string_view pattern);

// Occurrences of the literals of several prefilters in one text.
class LiteralScan {
 public:
  // Scans text once for the literals of every prefilter (null entries and
  // unusable prefilters are ignored). An entry whose hits exceed
  // max_hits_per_entry stops being recorded and is reported as overflowed.
  LiteralScan(std::string_view text, const std::vector<const Prefilter*>& filters,
              size_t max_hits_per_entry);

  // Entry i is filters[i] of the constructor: 0 <= i < filters.size(), not
  // checked. Its hits are byte offsets into text, ascending and distinct;
  // text must be shorter than 2^32 bytes for them to fit. Empty for a null
  // or unusable entry, and for one that overflowed.
  const std::vector<uint32_t>& hits(size_t i) const { return hits_[i]; }
  bool overflowed(size_t i) const { return overflowed_[i] != 0; }

 private:
  std::vector<std::vector<uint32_t>> hits_;
  std::vector<char> overflowed_;
};

}  // namespace quelt
