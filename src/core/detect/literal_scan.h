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
  // ones, at offset `at` of bytes_. Small records in one array, so that a
  // scan of a short text touches few cache lines.
  struct Lit {
    uint32_t at;
    uint32_t first_entry;  // its entries: lit_entries_[first_entry, first_entry + n_entries)
    uint32_t len;
    uint32_t n_entries;
    bool ci;
  };
  size_t entries_;
  std::vector<uint8_t> digit_only_;  // per entry: its only literals are digits
  bool any_ = false;
  std::vector<Lit> lits_;
  std::string bytes_;
  std::vector<uint32_t> lit_entries_;
  std::vector<uint32_t> digit_entries_;
  bool first_ok_[256] = {};
  bool digit_first_[256] = {};
  bool one_byte_[256] = {};  // a one-byte literal is this (folded) byte
  // For each first byte of a literal of two bytes or more (slot_, 1-based,
  // 0 for none): the second bytes of its two-byte literals and of its longer
  // ones, 256 bits each, eight words per slot in seconds_. With hashes of the
  // first three bytes of the longer ones, one bit each, these rule out most
  // positions of a text before any list is read.
  uint16_t slot_[256] = {};
  std::vector<uint64_t> seconds_;
  uint64_t heads_[4096 / 64] = {};
  static bool bit(const uint64_t* set, uint32_t k) { return (set[k >> 6] >> (k & 63)) & 1; }
  static void set_bit(uint64_t* set, uint32_t k) { set[k >> 6] |= uint64_t{1} << (k & 63); }
  // Literals of one byte by that byte, of two by a hash of both, the others
  // by a hash of their first three: ids of lits_, as start offsets into one
  // array each.
  std::vector<uint32_t> one_start_, one_ids_;
  std::vector<uint32_t> two_start_, two_ids_;
  std::vector<uint32_t> bucket_start_, bucket_ids_;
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
  std::unique_ptr<const LiteralSet> own_;  // the set, when made from filters for this scan alone
  std::vector<std::vector<uint32_t>> hits_;  // borrowed from this thread's lists, to spare allocations
  std::vector<uint32_t> touched_;            // the entries with hits, the only lists not empty; borrowed too
  std::vector<char> overflowed_;
  const std::vector<uint8_t>* digit_only_ = nullptr;  // the set's flags
  std::vector<uint32_t> digit_hits_;  // shared by the digit-only entries
  bool digit_overflowed_ = false;
};

}  // namespace quelt
