// Multi-string matcher: finds many literal strings in one pass over a text
// (an Aho-Corasick automaton over UTF-8 bytes). It replaces literal
// alternations ("abc|ab|x"), which a regular-expression engine must compile
// into one program whose size limit a large key exceeds.
//
// Patterns are identified by their index in the constructor's list. An empty
// pattern never matches. Where equal strings appear more than once, the
// lowest index stands for all of them. Offsets are byte offsets; since
// patterns and texts are valid UTF-8, every match starts and ends on a
// character boundary.
//
// A MultiMatcher is immutable after construction and safe to share between
// threads. Searches cost time linear in the scanned text (plus the length of
// the longest pattern per reported match) whatever the number of patterns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/util/byte_search.h"

namespace quelt {

class MultiMatcher {
 public:
  struct Match {
    size_t start;
    size_t end;
    uint32_t id;
  };

  // Builds the automaton; the strings are read during construction only.
  explicit MultiMatcher(const std::vector<std::string_view>& patterns);

  MultiMatcher(const MultiMatcher&) = delete;
  MultiMatcher& operator=(const MultiMatcher&) = delete;
  MultiMatcher(MultiMatcher&&) = default;
  MultiMatcher& operator=(MultiMatcher&&) = default;

  // True when no pattern can ever match (no non-empty pattern was given).
  bool empty() const { return depth_.size() <= 1; }

  // The smallest byte offset >= from at which some pattern occurs in text,
  // or nullopt. Only occurrences that start at or after `from` count.
  std::optional<size_t> leftmost_start(std::string_view text, size_t from) const;

  // Length of the longest suffix of text that is the beginning of some
  // pattern (or a whole one): how much of a text that may still grow could
  // be the start of an occurrence. Scans at most the longest pattern's length.
  size_t open_suffix(std::string_view text) const;

  // A text read so far that is the beginning of some pattern (or a whole one).
  struct Prefix {
    uint32_t node = 0;
  };
  // Reads s on from p. True when all that was read still begins some
  // pattern, and p then stands for it; false otherwise, and p is spent.
  bool extend_prefix(Prefix& p, std::string_view s) const;

  // Sets ids to the patterns that occur in text at byte pos, shortest first.
  void patterns_at(std::string_view text, size_t pos, std::vector<uint32_t>& ids) const;

  // The leftmost occurrence at or after `from`, the longest pattern winning
  // among those that start there: what a regular-expression alternation of
  // the patterns ordered longest first finds. nullopt when there is none.
  std::optional<Match> find_longest(std::string_view text, size_t from) const;

  // Calls f(const Match&) for every occurrence of every pattern, overlapping
  // ones included, in order of increasing end (patterns ending at the same
  // byte: longest first).
  template <class F>
  void for_each_occurrence(std::string_view text, F&& f) const {
    for_each_occurrence_if(text, [](size_t) { return true; }, f);
  }

  // The same, restricted to occurrences whose end e satisfies ends_here(e);
  // ends_here is asked only where some pattern ends.
  template <class P, class F>
  void for_each_occurrence_if(std::string_view text, P&& ends_here, F&& f) const;

  // Calls f(const Match&) for every occurrence that ends at one of the byte
  // offsets `ends` (increasing), longest first at each. Only the stretch of
  // at most the longest pattern's length before each offset is scanned, so a
  // few checks cost little in a long text.
  template <class F>
  void occurrences_ending_at(std::string_view text, const std::vector<size_t>& ends, F&& f) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // Trie child of node for byte c, or kNone.
  uint32_t child(uint32_t node, unsigned char c) const;
  // Automaton transition (trie edge, else failure links).
  uint32_t step(uint32_t node, unsigned char c) const {
    if (node < dense_rows_) return dense_[(size_t{node} << row_shift_) + class_of_[c]];
    return step_sparse(node, c);
  }
  uint32_t step_sparse(uint32_t node, unsigned char c) const;
  // Finds the leftmost occurrence at or after `from`; with `longest`, the
  // longest pattern there, else any one. False when there is none.
  bool scan_leftmost(std::string_view text, size_t from, bool longest, Match& m) const;
  // Skips from i to the first byte that begins some pattern (text.size() when none).
  size_t skip_to_start(std::string_view text, size_t i) const;

  // Nodes are numbered breadth first, so the children of a node are the
  // consecutive nodes first_child_[u] .. first_child_[u] + n_children_[u] - 1,
  // in increasing order of their byte (in_byte_), and a node's failure
  // target always has a lower number. Node 0 is the root.
  std::vector<uint32_t> fail_;         // longest proper suffix that is also a node
  std::vector<uint32_t> out_;          // deepest node of the suffix chain (self included) that ends a pattern
  std::vector<uint32_t> depth_;        // length in bytes of the node's string
  std::vector<uint32_t> id_;           // pattern ending exactly here, or kNone
  std::vector<uint32_t> first_child_;
  std::vector<uint16_t> n_children_;
  std::vector<unsigned char> in_byte_; // the byte on the edge into the node
  size_t max_len_ = 0;                 // length of the longest pattern

  // Full transition rows for the shallowest nodes (all of them when they fit
  // the budget), over byte classes: bytes that occur in no pattern share class 0.
  uint8_t class_of_[256];
  uint32_t n_classes_ = 1;
  uint32_t row_shift_ = 0;  // log2 of the distance between rows (at least n_classes_)
  uint32_t dense_rows_ = 0;
  std::vector<uint32_t> dense_;

  // The beginnings of patterns: common lead bytes of CJK text begin some
  // pattern, their pairs rarely do.
  HeadScanner heads_;
};

template <class P, class F>
void MultiMatcher::for_each_occurrence_if(std::string_view text, P&& ends_here, F&& f) const {
  if (empty()) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t state = 0;
  size_t i = 0, n = text.size();
  while (i < n) {
    if (state == 0) {
      i = skip_to_start(text, i);
      if (i >= n) break;
    }
    state = step(state, s[i]);
    ++i;
    if (out_[state] == kNone || !ends_here(i)) continue;
    for (uint32_t t = out_[state]; t != kNone; t = out_[fail_[t]]) {
      f(Match{i - depth_[t], i, id_[t]});
    }
  }
}

template <class F>
void MultiMatcher::occurrences_ending_at(std::string_view text, const std::vector<size_t>& ends,
                                         F&& f) const {
  if (empty()) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t state = 0;
  size_t fed = 0;  // bytes before this offset have been fed to the automaton
  for (size_t end : ends) {
    if (end > text.size()) break;
    // Every occurrence ending at `end` starts within max_len_ bytes of it.
    size_t begin = end > max_len_ ? end - max_len_ : 0;
    if (begin > fed) {
      state = 0;
      fed = begin;
    }
    while (fed < end) state = step(state, s[fed++]);
    for (uint32_t t = out_[state]; t != kNone; t = out_[fail_[t]]) {
      f(Match{end - depth_[t], end, id_[t]});
    }
  }
}

}  // namespace quelt
