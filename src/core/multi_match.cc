#include "core/multi_match.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace quelt {

MultiMatcher::MultiMatcher(const std::vector<std::string_view>& patterns) {
  std::fill(std::begin(root_next_), std::end(root_next_), 0u);

  // Sorted insertion lets every new node be appended as the last child of its
  // parent, so the trie needs no per-node lookup tables while it is built.
  std::vector<uint32_t> order;
  order.reserve(patterns.size());
  for (uint32_t i = 0; i < patterns.size(); ++i) {
    if (!patterns[i].empty()) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int c = patterns[a].compare(patterns[b]);
    return c != 0 ? c < 0 : a < b;
  });

  struct BuildNode {
    uint32_t first_child = kNone, last_child = kNone, next_sibling = kNone;
    uint32_t id = kNone;
    unsigned char byte = 0;
  };
  std::vector<BuildNode> b(1);
  std::vector<uint32_t> path{0};  // path[d] is the node at depth d of the previous pattern
  std::string_view prev;
  for (uint32_t idx : order) {
    std::string_view p = patterns[idx];
    size_t common = 0;
    size_t limit = std::min(p.size(), prev.size());
    while (common < limit && p[common] == prev[common]) ++common;
    if (common == p.size() && p.size() == prev.size()) continue;  // duplicate: lower index kept
    path.resize(common + 1);
    for (size_t d = common; d < p.size(); ++d) {
      uint32_t parent = path.back();
      auto node = static_cast<uint32_t>(b.size());
      b.push_back(BuildNode{});
      b[node].byte = static_cast<unsigned char>(p[d]);
      if (b[parent].last_child == kNone) {
        b[parent].first_child = node;
      } else {
        b[b[parent].last_child].next_sibling = node;
      }
      b[parent].last_child = node;
      path.push_back(node);
    }
    b[path.back()].id = idx;
    prev = p;
  }

  // Breadth-first renumbering: children of one node become consecutive.
  nodes_.resize(b.size());
  in_byte_.resize(b.size());
  std::vector<uint32_t> queue{0};  // old ids in breadth-first order
  queue.reserve(b.size());
  for (size_t qi = 0; qi < queue.size(); ++qi) {
    uint32_t old = queue[qi];
    Node& node = nodes_[qi];
    node.id = b[old].id;
    node.first_child = static_cast<uint32_t>(queue.size());
    for (uint32_t c = b[old].first_child; c != kNone; c = b[c].next_sibling) {
      in_byte_[queue.size()] = b[c].byte;
      queue.push_back(c);
      ++node.n_children;
    }
  }
  b.clear();
  b.shrink_to_fit();

  const Node& root = nodes_[0];
  for (uint32_t c = root.first_child; c < root.first_child + root.n_children; ++c) {
    root_next_[in_byte_[c]] = c;
  }
  if (root.n_children == 1) single_start_byte_ = in_byte_[root.first_child];

  // Failure links in breadth-first order: a node's suffix is always shallower.
  for (uint32_t u = 0; u < nodes_.size(); ++u) {
    Node& node = nodes_[u];
    for (uint32_t v = node.first_child; v < node.first_child + node.n_children; ++v) {
      nodes_[v].depth = node.depth + 1;
      nodes_[v].fail = u == 0 ? 0 : step(node.fail, in_byte_[v]);
      nodes_[v].out = nodes_[v].id != kNone ? v : nodes_[nodes_[v].fail].out;
    }
  }
}

uint32_t MultiMatcher::child(uint32_t node, unsigned char c) const {
  const Node& n = nodes_[node];
  const unsigned char* first = in_byte_.data() + n.first_child;
  const unsigned char* last = first + n.n_children;
  if (n.n_children <= 8) {
    for (const unsigned char* p = first; p != last; ++p) {
      if (*p == c) return n.first_child + static_cast<uint32_t>(p - first);
    }
    return kNone;
  }
  const unsigned char* p = std::lower_bound(first, last, c);
  if (p != last && *p == c) return n.first_child + static_cast<uint32_t>(p - first);
  return kNone;
}

uint32_t MultiMatcher::step(uint32_t node, unsigned char c) const {
  while (node != 0) {
    uint32_t next = child(node, c);
    if (next != kNone) return next;
    node = nodes_[node].fail;
  }
  return root_next_[c];
}

size_t MultiMatcher::skip_to_start(std::string_view text, size_t i) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  if (single_start_byte_ >= 0) {
    const void* hit = i < n ? std::memchr(s + i, single_start_byte_, n - i) : nullptr;
    return hit == nullptr ? n : static_cast<size_t>(static_cast<const unsigned char*>(hit) - s);
  }
  while (i < n && root_next_[s[i]] == 0) ++i;
  return i;
}

std::optional<size_t> MultiMatcher::leftmost_start(std::string_view text, size_t from) const {
  if (empty()) return std::nullopt;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  constexpr size_t kUnset = static_cast<size_t>(-1);
  size_t best = kUnset;
  uint32_t state = 0;
  size_t i = from, n = text.size();
  while (i < n) {
    if (state == 0) {
      i = skip_to_start(text, i);
      if (i >= n) break;
    }
    state = step(state, s[i]);
    ++i;
    uint32_t o = nodes_[state].out;
    if (o != kNone) best = std::min(best, i - nodes_[o].depth);
    // Any occurrence still to be completed starts within the current node's string.
    if (best != kUnset && i - nodes_[state].depth >= best) break;
  }
  if (best == kUnset) return std::nullopt;
  return best;
}

void MultiMatcher::patterns_at(std::string_view text, size_t pos, std::vector<uint32_t>& ids) const {
  ids.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t node = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    node = node == 0 ? root_next_[s[i]] : child(node, s[i]);
    if (node == 0 || node == kNone) return;
    if (nodes_[node].id != kNone) ids.push_back(nodes_[node].id);
  }
}

std::optional<MultiMatcher::Match> MultiMatcher::find_longest(std::string_view text,
                                                             size_t from) const {
  std::optional<size_t> start = leftmost_start(text, from);
  if (!start) return std::nullopt;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  Match m{*start, *start, kNone};
  uint32_t node = 0;
  for (size_t i = *start; i < text.size(); ++i) {
    node = node == 0 ? root_next_[s[i]] : child(node, s[i]);
    if (node == 0 || node == kNone) break;
    if (nodes_[node].id != kNone) {
      m.end = i + 1;
      m.id = nodes_[node].id;
    }
  }
  return m;
}

}  // namespace quelt
