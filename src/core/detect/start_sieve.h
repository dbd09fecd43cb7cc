// The start positions a windowed entry may take in a short text, found with
// bitsets over the text rather than a step per position and entry: the tests
// of WindowedSearch (search_windows.h) give the same positions, but the text
// is walked once for all entries, and each entry then costs a few word
// operations per 64 bytes.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/detect/digit_runs.h"
#include "core/detect/prefilter.h"
#include "core/util/regex.h"

namespace quelt {

// The first-byte sets of several prefilters, as unions of byte classes:
// bytes in one class are taken or refused alike by every prefilter.
// Immutable after construction and safe to share between threads.
class StartClasses {
 public:
  static constexpr size_t kMaxClasses = 255;

  // Null filters, and those whose starts are not sifted, take no part.
  explicit StartClasses(std::span<const Prefilter* const> filters);

  // False when the first bytes make more than kMaxClasses classes.
  bool usable() const { return usable_; }

 private:
  friend class StartSieve;
  static constexpr uint8_t kNone = 0xFF;  // a byte that no prefilter starts with
  bool usable_ = false;
  size_t classes_ = 0;
  uint8_t class_of_[256];
  using Classes = std::array<uint64_t, 4>;  // a set of classes, one bit each
  std::vector<Classes> set_classes_;  // per distinct set of first bytes, the classes that make it up
  std::vector<uint32_t> set_of_;      // per filter, its set of first bytes
  // The same for the bytes refused before a start: ASCII bytes in kinds,
  // each kind refused or taken alike by every filter, at most 64 of them.
  static constexpr uint32_t kNoBefore = UINT32_MAX;
  size_t kinds_ = 0;
  uint8_t kind_of_[128];
  std::vector<uint64_t> before_kinds_;  // per distinct refused set, the kinds that make it up
  std::vector<uint32_t> before_of_;     // per filter, its refused set, or kNoBefore
};

// One short text, walked once: per class where its bytes start a character,
// where ASCII digits stand, and running counts of characters and digits.
class StartSieve {
 public:
  // Longer texts take the windowed search of each entry on its own.
  static constexpr size_t kMaxText = 4096;

  // text: valid UTF-8, at most kMaxText bytes; classes must outlive the sieve.
  StartSieve(std::string_view text, const StartClasses& classes);
  ~StartSieve();
  StartSieve(const StartSieve&) = delete;
  StartSieve& operator=(const StartSieve&) = delete;

  // The start positions entry `entry` of the classes' filters, with
  // prefilter pf, may take: inside a window around its literal hits and
  // digit runs (as search_windows gives them, with pf's digit count), with
  // a first byte of pf, no ASCII digit before when pf says so, and enough
  // digits ahead when pf counts them. One bit per byte of the text, in
  // `out`; false when none is left.
  bool allowed(size_t entry, const Prefilter& pf, const std::vector<uint32_t>* hits, const DigitRuns* runs,
               std::vector<uint64_t>& out) const;

 private:
  size_t digits_in(size_t from, size_t to) const { return s_.digits_before[to] - s_.digits_before[from]; }

  // Windows around every literal hit and digit run into win (words_ words),
  // with kCounted those with too few digits near them left out; false when none is left.
  template <bool kAscii, bool kCounted>
  bool windows(const Prefilter& pf, const std::vector<uint32_t>* hits, const DigitRuns* runs, uint64_t* win) const;
  // Sets present from the classes flagged in seen.
  void gather_present();
  // The continuation bytes as a bitset, words_ + 1 words; made on demand.
  const uint64_t* continuation() const;
  // As windows without kCounted, for digit runs alone, a word at a time.
  void run_windows(const DigitRuns& runs, size_t lead, uint64_t* win) const;
  // The windows for pf, or null when there are none.
  const uint64_t* windows_for(const Prefilter& pf, const std::vector<uint32_t>* hits, const DigitRuns* runs) const;
  // Where the classes of set `set` start a character; made once per text.
  const uint64_t* first_bytes(uint32_t set) const;
  // Drops the starts in out with fewer than min_digits digits starting within max_chars characters.
  template <bool kAscii>
  void count_digits_ahead(const Prefilter& pf, std::vector<uint64_t>& out) const;

  struct Scratch {
    std::vector<uint64_t> class_bits;     // classes rows of stride_ words
    StartClasses::Classes present{};      // the classes whose bytes start a character of the text
    std::vector<uint8_t> seen;            // per class: present, as a byte
    std::vector<uint64_t> set_bits;       // per set of first bytes, stride_ words: where they start a character
    std::vector<uint8_t> set_done;        // per set of first bytes: set_bits is filled
    std::vector<uint64_t> kind_bits;      // kinds rows of words_ words: where a byte of that kind stands
    std::vector<uint64_t> before_bits;    // per refused set, words_ words: where its bytes stand
    std::vector<uint8_t> before_done;     // per refused set: before_bits is filled
    std::vector<uint64_t> windows;        // words_ words
    // Windows of the digit runs alone with no digit count, made once per
    // text for each lead below 64: per lead, its row of shared_windows plus
    // one, or 0 when not made yet.
    std::array<uint8_t, 64> shared_row{};
    size_t shared_rows = 0;
    std::vector<uint64_t> shared_windows;  // kShared rows of words_ words
    // The digit runs as bitsets, words_ + 1 words each (the last one zero):
    // the bytes they cover and their first bytes. Made on demand.
    const DigitRuns* runs_of = nullptr;
    std::vector<uint64_t> run_cover, run_starts;
    std::vector<uint64_t> continuation;  // words_ + 1 words: continuation bytes; empty until made
    std::vector<uint16_t> digits_before;  // per byte offset: digit characters starting before it
    // Only for a text that is not all ASCII (in one that is, both are the identity):
    std::vector<uint16_t> char_index;     // per byte offset: characters starting before it
    std::vector<uint16_t> digits_before_char;  // per character, then the end: digit characters before it
  };
  static constexpr size_t kShared = 16;
  static Scratch& pool();

  std::string_view text_;
  const StartClasses& classes_;
  size_t words_;
  size_t stride_;  // words_ rounded up to whole blocks of four: the rows of classes and sets
  size_t chars_ = 0;
  bool ascii_ = true;  // every byte of the text is ASCII: one character a byte
  size_t widest_ = 1;  // bytes of the text's longest character
  // Borrowed from this thread's pool, so that short texts allocate nothing.
  mutable Scratch s_;
};

// Finds the same match as WindowedSearch over the same entry, trying only
// the positions of a StartSieve's bitset.
class SievedSearch {
 public:
  SievedSearch(const Regex& re, const std::vector<uint64_t>& starts) : re_(re), starts_(starts) {}

  Regex::Outcome search(std::string_view text, size_t p, MatchData& md);

 private:
  const Regex& re_;
  const std::vector<uint64_t>& starts_;
};

}  // namespace quelt
