// Where a text's digits stand: the runs of consecutive characters that a
// digit of a pattern ([0-9], \d) could take, found in one pass. Pattern
// searches open windows around them and skip regions with too few digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quelt {

// The lead bytes outside ASCII of the characters \d may take (the blocks
// listed below): with '0'..'9', every byte a digit can start with.
inline constexpr unsigned char kDigitLeadBytes[] = {0xD9, 0xDB, 0xDF, 0xE0, 0xE1, 0xEA, 0xEF, 0xF0};

// True when the character at s[i] (of n bytes) may be one that \d takes:
// ASCII digits and the blocks holding the other decimal digits (U+0660..,
// U+06F0.., U+07C0.., U+0800 to U+1FFF, U+A000 to U+ABFF, U+FF10 to U+FF19,
// and the supplementary planes). A superset is safe: it only keeps a region
// in the search.
inline bool maybe_digit(const unsigned char* s, size_t i, size_t n) {
  unsigned char b = s[i];
  if (b < 0x80) return b >= '0' && b <= '9';
  switch (b) {
    case 0xD9: case 0xDB: case 0xDF: case 0xE0: case 0xE1: case 0xF0:
      return true;
    case 0xEA:  // Hangul syllables from U+AC00 on hold none
      return i + 1 < n && s[i + 1] < 0xB0;
    case 0xEF:  // of this block only the fullwidth digits; its punctuation is common in Chinese
      return i + 2 < n && s[i + 1] == 0xBC && s[i + 2] >= 0x90 && s[i + 2] <= 0x99;
    default:
      return false;
  }
}

class DigitRuns {
 public:
  struct Run {
    uint32_t first;  // byte offset of the run's first character
    uint32_t last;   // byte offset of its last character
  };

  // Scans text (shorter than 2^32 bytes); more than max_runs runs are not
  // kept and the result reports overflowed.
  DigitRuns(std::string_view text, size_t max_runs);
  ~DigitRuns();
  DigitRuns(const DigitRuns&) = delete;
  DigitRuns& operator=(const DigitRuns&) = delete;

  bool overflowed() const { return overflowed_; }
  const std::vector<Run>& runs() const { return runs_; }

  // At least the number of digit characters that start in bytes [lo, hi).
  // `cursor` (start at 0) speeds up calls whose lo never decreases.
  size_t at_most(size_t lo, size_t hi, size_t& cursor) const;

 private:
  std::vector<Run> runs_;
  std::vector<uint32_t> before_;  // digits in the runs before each run, and in all of them
  bool overflowed_ = false;
};

}  // namespace quelt
