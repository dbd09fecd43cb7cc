// Where a text's digits stand: the runs of consecutive characters that a
// digit of a pattern ([0-9], \d) could take, found in one pass. Pattern
// searches open windows around them and skip regions with too few digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quelt {

class DigitRuns {
 public:
  struct Run {
    uint32_t first;  // byte offset of the run's first character
    uint32_t last;   // byte offset of its last character
  };

  // Scans text (shorter than 2^32 bytes); more than max_runs runs are not
  // kept and the result reports overflowed.
  DigitRuns(std::string_view text, size_t max_runs);

  bool overflowed() const { return overflowed_; }
  const std::vector<Run>& runs() const { return runs_; }

  // At least the number of digit characters that start in bytes [lo, hi).
  size_t at_most(size_t lo, size_t hi) const;

 private:
  std::vector<Run> runs_;
  std::vector<uint32_t> before_;  // digits in the runs before each run, and in all of them
  bool overflowed_ = false;
};

}  // namespace quelt
