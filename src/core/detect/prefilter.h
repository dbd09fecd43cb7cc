// Literal prefilters for the pattern matcher.
//
// analyse_pattern derives, from a pattern's text alone, a set of literals one
// of which every match of the pattern must contain. The analysis is
// conservative: any construct it does not fully understand yields no
// prefilter, so a prefilter only ever rules out texts (or text regions)
// where the pattern provably cannot match.
//
// LiteralScan (literal_scan.h) finds, in one pass over a text, where the
// literals of many prefilters occur.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// The fold of caseless literals, the same in the analysis and the scan.
inline unsigned char fold_byte(unsigned char b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}
inline std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(fold_byte(static_cast<unsigned char>(c)));
  return out;
}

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
  // Rarer literals one of which every match also contains, anywhere in it:
  // where none occurs the pattern is not searched. Empty when no rarer set is known.
  std::vector<RequiredLiteral> confirm;
  // Every match starting at byte s contains one of the literals starting at
  // a byte in [s, s + max_lead] (kUnbounded: somewhere in the match).
  size_t max_lead = kUnbounded;
  // True when a search may start anywhere in [s - max_lead, s] of a literal
  // hit s instead of at the caller's position with identical results: the
  // pattern has no \G, and a start position with no literal hit in reach
  // fails after far fewer steps than the engine's budget.
  bool windowed = false;
  // Every match consumes at least min_digits digit characters ([0-9], \d) and
  // spans at most max_bytes bytes (kUnbounded: no bound is known).
  size_t min_digits = 0;
  size_t max_bytes = kUnbounded;
  // True when a start position may be skipped for having fewer than
  // min_digits digits within max_bytes: the pattern has no \G and exploring
  // any start position takes far fewer steps than the engine's budget.
  bool digit_counted = false;
  // Where a windowed search tries a start position: its byte is one of
  // first_bytes, the byte before it is none of not_before (ASCII bytes that
  // a leading negative look-behind refuses; no_digit_before when they take
  // every ASCII digit), and, when digit_counted, min_digits digits start
  // within max_chars characters of it. Every other position provably fails
  // at once.
  std::bitset<256> first_bytes;
  std::bitset<128> not_before;
  bool no_digit_before = false;
  size_t max_chars = kUnbounded;
  // True when the pattern opens with a repeated class that its one literal
  // (a single byte outside the class) directly follows, as in
  // [a-z.]+@: a match starts inside the run of class characters, with
  // first bytes in run_bytes, that ends at a literal hit. Positions outside
  // such runs fail at once, the repeat taking no backtracking steps.
  bool run_before = false;
  std::bitset<256> run_bytes;

  bool usable() const { return !literals.empty(); }
};

// pattern is the text given to the engine (after \u rewriting).
Prefilter analyse_pattern(std::string_view pattern);

}  // namespace quelt
