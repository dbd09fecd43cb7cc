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
  bool empty() const { return nodes_.size() <= 1; }

  // The smallest byte offset >= from at which some pattern occurs in text,
  // or nullopt. Only occurrences that start at or after `from` count.
  std::optional<size_t> leftmost_start(std::string_view text, size_t from) const;

  // Appends to ids the patterns that occur in text at byte pos, shortest
  // first (ids is cleared first).
  void patterns_at(std::string_view text, size_t pos, std::vector<uint32_t>& ids) const;

  // The leftmost occurrence at or after `from`, the longest pattern winning
  // among those that start there: what a regular-expression alternation of
  // the patterns ordered longest first finds. nullopt when there is none.
  std::optional<Match> find_longest(std::string_view text, size_t from) const;

  // Calls f(const Match&) for every occurrence of every pattern, overlapping
  // ones included, in order of increasing end (patterns ending at the same
  // byte: longest first).
  template <class F>
  void for_each_occurrence(std::string_view text, F&& f) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // Nodes are numbered breadth first, so the children of a node are the
  // consecutive nodes first_child .. first_child + n_children - 1, in
  // increasing order of their byte (in_byte_).
  struct Node {
    uint32_t fail = 0;       // longest proper suffix that is also a trie node
    uint32_t out = kNone;    // deepest node in the suffix chain (self included) that ends a pattern
    uint32_t depth = 0;      // length in bytes of the node's string
    uint32_t id = kNone;     // pattern ending exactly here
    uint32_t first_child = 0;
    uint32_t n_children = 0;
  };

  uint32_t child(uint32_t node, unsigned char c) const;
  uint32_t step(uint32_t node, unsigned char c) const;
  // Skips from i to the first byte that begins some pattern (text.size() when none).
  size_t skip_to_start(std::string_view text, size_t i) const;

  std::vector<Node> nodes_;  // node 0 is the root
  std::vector<unsigned char> in_byte_;  // per node: the byte on the edge into it
  uint32_t root_next_[256];  // root transitions; 0 (the root) where there is no edge
  int single_start_byte_ = -1;  // the only byte that begins a pattern, when there is just one
};

template <class F>
void MultiMatcher::for_each_occurrence(std::string_view text, F&& f) const {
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
    for (uint32_t t = nodes_[state].out; t != kNone; t = nodes_[nodes_[t].fail].out) {
      const Node& node = nodes_[t];
      f(Match{i - node.depth, i, node.id});
    }
  }
}

}  // namespace quelt
