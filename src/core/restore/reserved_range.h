// The reserved-range scanner: finds values of the reserved ranges that the
// realistic fakes are drawn from (documentation phone blocks, RFC 5737
// networks, RFC 2606 domains, reserved identity-number ranges, fictional
// names and addresses) in any text.
//
// The pattern list is ordered (name, regex) rows; the name is the type
// reported for a match. The rows that name pool values are built from the
// faker pools, so the scanner and the fakers share one source. The default
// list and its combined pattern are built once, on first use, and shared
// read-only; every function is thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/result.h"

namespace quelt {

struct ReservedRow {
  std::string name;
  std::string regex;
};

// Type name -> literal strings. For a row of that name, an empty list removes
// the row and a non-empty one replaces its regex by the alternation of the
// strings (escaped, in the given order); names of no row are ignored. Where a
// name appears more than once, the last entry counts.
using ReservedOverrides = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct PollutionFinding {
  size_t start;  // code points, inclusive
  size_t end;    // code points, exclusive
  std::string type;
};

// The pattern list, with overrides applied when given (nullptr: the default
// list). Fails (internal) only when a faker pool cannot be built.
Result<std::vector<ReservedRow>> reserved_range_patterns(const ReservedOverrides* overrides);

// Findings in text order, never overlapping: at each leftmost position the
// earliest row that matches there wins. Override strings are matched
// literally (empty strings never match), whatever their number. Fails
// (internal) only when the pools or the default combined pattern cannot be
// built.
Result<std::vector<PollutionFinding>> scan_for_pollution(std::string_view text,
                                                         const ReservedOverrides* overrides);
// The same findings handed to fn one at a time, in text order, without the
// list of them all (which a long text of fakes makes as long as the text).
Status for_each_pollution(std::string_view text, const ReservedOverrides* overrides,
                          const std::function<void(const PollutionFinding&)>& fn);

}  // namespace quelt
