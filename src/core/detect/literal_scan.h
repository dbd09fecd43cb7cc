// LiteralScan: where the literals of many prefilters (prefilter.h) occur in
// one text, found in one pass; LiteralSet: those literals prepared once.
#pragma once

#include <cstddef>
#include <cstdint>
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
  struct Lit {
    std::string folded;
    std::string exact;
    bool ci;
    uint32_t entry;
  };
  size_t entries_;
  std::vector<uint8_t> digit_only_;  // per entry: its only literals are digits
  bool any_ = false;
  std::vector<Lit> lits_;
  std::vector<uint32_t> digit_entries_;
  bool first_ok_[256] = {};
  bool digit_first_[256] = {};
  // Literals shorter than three bytes by first byte, the others by a hash of
  // their first three: ids of lits_, as start offsets into one array each.
  std::vector<uint32_t> short_start_, short_ids_;
  std::vector<uint32_t> bucket_start_, bucket_ids_;
};

// Occurrences of the literals of several prefilters in one text.
class LiteralScan {
 public:
  // The same scan with literals prepared beforehand (entry i is filter i of the set).
  LiteralScan(std::string_view text, const LiteralSet& set, size_t max_hits_per_entry);

  // Scans text once for the literals of every prefilter (null entries and
  // unusable prefilters are ignored). An entry whose hits exceed
  // max_hits_per_entry stops being recorded and is reported as overflowed.
  LiteralScan(std::string_view text, const std::vector<const Prefilter*>& filters,
              size_t max_hits_per_entry);

  // Entry i is filters[i] of the constructor (or of the set): 0 <= i <
  // filters.size(), not checked. Its hits are byte offsets into text,
  // ascending and distinct; text must be shorter than 2^32 bytes for them to
  // fit. Empty for a null or unusable entry, and for one that overflowed.
  const std::vector<uint32_t>& hits(size_t i) const {
    return digit_only_[i] ? digit_hits_ : hits_[i];
  }
  bool overflowed(size_t i) const {
    return digit_only_[i] ? digit_overflowed_ : overflowed_[i] != 0;
  }

 private:
  std::vector<std::vector<uint32_t>> hits_;
  std::vector<char> overflowed_;
  std::vector<uint8_t> digit_only_;   // the set's flags (a set may be a temporary)
  std::vector<uint32_t> digit_hits_;  // shared by the digit-only entries
  bool digit_overflowed_ = false;
};

}  // namespace quelt
