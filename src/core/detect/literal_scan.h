// LiteralScan: where the literals of many prefilters (prefilter.h) occur in
// one text, found in one pass; LiteralSet: those literals prepared once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/prefilter.h"

namespace quelt {

// The literals of several prefilters, prepared once for scanning many texts.
// Immutable after construction and safe to share between threads.
class LiteralSet {
 public:
  // Null entries and unusable prefilters take part in no scan.
  explicit LiteralSet(const std::vector<const Prefilter*>& filters);

 private:
  friend class LiteralScan;
  // A literal as compared: its folded bytes when caseless, else its exact
  // ones, at offset `at` of bytes_.
  struct Lit {
    uint32_t at;
    uint32_t first_entry;  // its entries: lit_entries_[first_entry, first_entry + n_entries)
    uint32_t len;
    uint32_t n_entries;
    bool ci;
  };
  // A literal's first eight bytes (zero past its end) under `mask`, compared
  // at once with the eight bytes of the text; `fold` holds the bit that
  // folds a capital in each byte compared caselessly. Small records in one
  // array, those of a group side by side, so that a scan of a short text
  // touches few cache lines.
  struct Probe {
    uint64_t word;
    uint64_t mask;
    uint64_t fold;
    uint32_t len;
    uint32_t lit;  // index in lits_
  };
  size_t entries_;
  std::vector<uint8_t> digit_only_;  // per entry: its only literals are digits
  bool any_ = false;
  std::vector<Lit> lits_;
  std::string bytes_;
  std::vector<uint32_t> lit_entries_;
  std::vector<uint32_t> digit_entries_;
  bool any_digit_ = false;  // some entry needs a digit: each position is also checked for one
  bool digit_first_[256] = {};
  // Each position of a text is looked up by its (folded) byte and the next
  // one in one table of groups: the literals that can start there, those of
  // one byte with any next byte and the longer ones with that next byte.
  // row_ is a byte's row times the table's width, col_ its column; row and
  // column 0 are bytes no literal has there, and group 0 is empty.
  uint16_t row_[256] = {};
  uint16_t col_[256] = {};
  std::vector<uint16_t> cell_;
  std::vector<uint32_t> group_start_;  // group g: probes_[group_start_[g], group_start_[g + 1])
  std::vector<Probe> probes_;
  // Per group: bit b & 63 for each folded third byte b of its literals, all
  // bits when it has one of two bytes or fewer; most positions whose first
  // two bytes begin a literal are ruled out by their third.
  std::vector<uint64_t> thirds_;
};

// Occurrences of the literals of several prefilters in one text.
class LiteralScan {
 public:
  // The same scan with literals prepared beforehand (entry i is filter i of
  // the set); the set must outlive the scan.
  LiteralScan(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry);

  // Scans text once for the literals of every prefilter (null entries and
  // unusable prefilters are ignored). An entry whose hits exceed
  // max_hits_per_entry stops being recorded and is reported as overflowed.
  LiteralScan(std::string_view text, const std::vector<const Prefilter*>& filters,
              size_t max_hits_per_entry);
  ~LiteralScan();
  LiteralScan(const LiteralScan&) = delete;
  LiteralScan& operator=(const LiteralScan&) = delete;

  // Entry i is filters[i] of the constructor (or of the set): 0 <= i <
  // filters.size(), not checked. Its hits are byte offsets into text,
  // ascending and distinct; text must be shorter than 2^32 bytes for them to
  // fit. Empty for a null or unusable entry, and for one that overflowed.
  const std::vector<uint32_t>& hits(size_t i) const {
    return (*digit_only_)[i] ? digit_hits_ : hits_[i];
  }
  bool overflowed(size_t i) const {
    return (*digit_only_)[i] ? digit_overflowed_ : overflowed_[i] != 0;
  }

 private:
  void scan(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry);
  template <bool kDigits>
  void scan_positions(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry);
  std::unique_ptr<const LiteralSet> own_;  // the set, when made from filters for this scan alone
  std::vector<std::vector<uint32_t>> hits_;  // borrowed from this thread's lists, to spare allocations
  std::vector<uint32_t> touched_;            // the entries a hit was seen for, the only lists not empty; borrowed too
  std::vector<char> overflowed_;            // per entry, set for the touched ones alone; borrowed too
  const std::vector<uint8_t>* digit_only_ = nullptr;  // the set's flags
  std::vector<uint32_t> digit_hits_;  // shared by the digit-only entries
  bool digit_overflowed_ = false;
};

}  // namespace quelt
