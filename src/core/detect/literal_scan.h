// LiteralScan: where the literals of many prefilters (prefilter.h) occur in
// one text, found in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/detect/prefilter.h"

namespace quelt {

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
