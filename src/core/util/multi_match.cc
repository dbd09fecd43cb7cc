#include "core/util/multi_match.h"

#include <algorithm>

namespace quelt {
namespace {

// Entries of the dense transition table (4 bytes each); deeper nodes beyond
// it step through failure links, which only happens inside near-matches.
constexpr size_t kDenseBudget = size_t{1} << 19;

constexpr uint32_t kNoId = 0xFFFFFFFFu;

// A trie numbered breadth first: the children of node u are the nodes
// first_child[u] .. first_child[u] + n_children[u] - 1, in increasing order
// of in_byte; node 0 is the root.
struct Trie {
  std::vector<uint32_t> id;  // pattern ending at the node, or kNoId
  std::vector<uint32_t> first_child;
  std::vector<uint16_t> n_children;
  std::vector<unsigned char> in_byte;
  bool used[256] = {};  // byte values on some edge
};

// Builds the trie of the non-empty patterns. Of equal patterns the lowest
// index is kept.
Trie build_trie(const std::vector<std::string_view>& patterns) {
  // Sorted patterns build the trie without any per-node lookup table.
  // Sorting on the first sixteen bytes as two big-endian numbers settles most
  // comparisons without touching the strings.
  struct Entry {
    uint64_t head, next;
    uint32_t idx;
  };
  auto word = [](std::string_view p, size_t from) {
    uint64_t w = 0;
    for (size_t d = from; d < from + 8; ++d) {
      w = (w << 8) | (d < p.size() ? static_cast<unsigned char>(p[d]) : 0u);
    }
    return w;
  };
  std::vector<Entry> entries;
  entries.reserve(patterns.size());
  for (uint32_t i = 0; i < patterns.size(); ++i) {
    std::string_view p = patterns[i];
    if (!p.empty()) entries.push_back(Entry{word(p, 0), word(p, 8), i});
  }
  // string_view compares bytes as unsigned char, the order of in_byte.
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    int c = patterns[a.idx].compare(patterns[b.idx]);
    return c != 0 ? c < 0 : a.idx < b.idx;
  });

  // One pass over the sorted patterns creates the nodes in depth-first
  // order (each pattern shares its common prefix with the previous one).
  // Depth-first order restricted to one depth is breadth-first order within
  // that depth, so counting nodes per depth numbers them breadth first.
  std::vector<uint32_t> dfs_parent{kNoId}, dfs_id{kNoId}, dfs_depth{0};
  std::vector<unsigned char> dfs_byte{0};
  std::vector<uint32_t> path{0};  // path[d] is the node at depth d of the previous pattern
  Trie t;
  std::string_view prev;
  for (const Entry& entry : entries) {
    std::string_view p = patterns[entry.idx];
    size_t common = 0, limit = std::min(p.size(), prev.size());
    while (common < limit && p[common] == prev[common]) ++common;
    if (common == p.size() && p.size() == prev.size()) continue;  // equal: the lower index stays
    path.resize(common + 1);
    for (size_t d = common; d < p.size(); ++d) {
      dfs_parent.push_back(path.back());
      dfs_id.push_back(kNoId);
      dfs_depth.push_back(static_cast<uint32_t>(d + 1));
      dfs_byte.push_back(static_cast<unsigned char>(p[d]));
      t.used[static_cast<unsigned char>(p[d])] = true;
      path.push_back(static_cast<uint32_t>(dfs_id.size() - 1));
    }
    dfs_id[path.back()] = entry.idx;
    prev = p;
  }

  size_t n = dfs_id.size();
  std::vector<uint32_t> next_at_depth(path.size() + 1, 0);
  for (size_t v = 0; v < n; ++v) {
    if (dfs_depth[v] + 1 >= next_at_depth.size()) next_at_depth.resize(dfs_depth[v] + 2, 0);
    ++next_at_depth[dfs_depth[v] + 1];
  }
  for (size_t d = 1; d < next_at_depth.size(); ++d) next_at_depth[d] += next_at_depth[d - 1];
  std::vector<uint32_t> bfs(n);
  t.id.assign(n, kNoId);
  t.first_child.assign(n, 0);
  t.n_children.assign(n, 0);
  t.in_byte.assign(n, 0);
  for (size_t v = 0; v < n; ++v) {
    uint32_t u = bfs[v] = next_at_depth[dfs_depth[v]]++;
    t.id[u] = dfs_id[v];
    t.in_byte[u] = dfs_byte[v];
    if (v > 0) {
      uint32_t parent = bfs[dfs_parent[v]];
      if (t.n_children[parent]++ == 0) t.first_child[parent] = u;
    }
  }
  return t;
}

// Child of node for byte c in a breadth-first trie, or kNoId.
inline uint32_t trie_child(const uint32_t* first_child, const uint16_t* n_children,
                           const unsigned char* in_byte, uint32_t node, unsigned char c) {
  uint32_t first = first_child[node], count = n_children[node];
  const unsigned char* lo = in_byte + first;
  const unsigned char* hi = lo + count;
  if (count <= 8) {
    for (const unsigned char* p = lo; p != hi; ++p) {
      if (*p == c) return first + static_cast<uint32_t>(p - lo);
    }
    return kNoId;
  }
  const unsigned char* p = std::lower_bound(lo, hi, c);
  if (p != hi && *p == c) return first + static_cast<uint32_t>(p - lo);
  return kNoId;
}

}  // namespace

MultiMatcher::MultiMatcher(const std::vector<std::string_view>& patterns) {
  std::fill(std::begin(class_of_), std::end(class_of_), uint8_t{0});

  Trie t = build_trie(patterns);
  for (std::string_view p : patterns) max_len_ = std::max(max_len_, p.size());
  size_t n = t.id.size();
  id_ = std::move(t.id);
  first_child_ = std::move(t.first_child);
  n_children_ = std::move(t.n_children);
  in_byte_ = std::move(t.in_byte);
  const bool* used = t.used;
  fail_.assign(n, 0);
  out_.assign(n, kNone);
  depth_.assign(n, 0);

  // A pattern begins with a one-byte pattern or with the first two bytes of a longer one.
  for (uint32_t c = first_child_[0]; c < first_child_[0] + n_children_[0]; ++c) {
    if (id_[c] != kNone) heads_.add_byte(in_byte_[c]);
    for (uint32_t g = first_child_[c]; g < first_child_[c] + n_children_[c]; ++g) {
      heads_.add_pair(in_byte_[c], in_byte_[g]);
    }
  }
  for (int c = 0; c < 256; ++c) {
    if (used[c]) class_of_[c] = static_cast<uint8_t>(n_classes_++);
  }
  // With every byte value in use, byte 255 wraps to class 0, which then no
  // unused byte shares.
  if (n_classes_ > 256) n_classes_ = 256;
  // Rows a power of two apart: a shift rather than a multiplication on the
  // path from one state to the next.
  while ((uint32_t{1} << row_shift_) < n_classes_) ++row_shift_;
  size_t stride = size_t{1} << row_shift_;
  dense_rows_ = static_cast<uint32_t>(std::min(n, std::max<size_t>(1, kDenseBudget / stride)));
  dense_.assign(size_t{dense_rows_} * stride, 0);

  // Failure links and dense rows in breadth-first order: both only look at
  // shallower nodes, which come first.
  for (uint32_t u = 0; u < n; ++u) {
    uint32_t first = first_child_[u], count = n_children_[u];
    for (uint32_t v = first; v < first + count; ++v) {
      depth_[v] = depth_[u] + 1;
      fail_[v] = u == 0 ? 0 : step(fail_[u], in_byte_[v]);
      out_[v] = id_[v] != kNone ? v : out_[fail_[v]];
    }
    if (u < dense_rows_) {
      uint32_t* row = &dense_[size_t{u} << row_shift_];
      if (u == 0) {
        std::fill(row, row + n_classes_, 0u);
      } else {
        const uint32_t* fail_row = &dense_[size_t{fail_[u]} << row_shift_];
        std::copy(fail_row, fail_row + n_classes_, row);
      }
      for (uint32_t v = first; v < first + count; ++v) row[class_of_[in_byte_[v]]] = v;
    }
  }
}

uint32_t MultiMatcher::child(uint32_t node, unsigned char c) const {
  return trie_child(first_child_.data(), n_children_.data(), in_byte_.data(), node, c);
}

uint32_t MultiMatcher::step_sparse(uint32_t node, unsigned char c) const {
  while (node >= dense_rows_) {
    uint32_t next = child(node, c);
    if (next != kNone) return next;
    node = fail_[node];
  }
  return dense_[(size_t{node} << row_shift_) + class_of_[c]];
}

size_t MultiMatcher::skip_to_start(std::string_view text, size_t i) const {
  return heads_.find(text, i);
}

bool MultiMatcher::scan_leftmost(std::string_view text, size_t from, bool longest,
                                 Match& m) const {
  if (empty()) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  constexpr size_t kUnset = static_cast<size_t>(-1);
  size_t best = kUnset, best_end = 0;
  uint32_t best_id = kNone;
  uint32_t state = 0;
  size_t i = from, n = text.size();
  while (i < n) {
    if (state == 0) {
      if (best != kUnset) break;
      i = skip_to_start(text, i);
      if (i >= n) break;
    }
    state = step(state, s[i]);
    ++i;
    // The deepest pattern ending here has the earliest start of those ending
    // here; at an unchanged start a later end is a longer pattern.
    uint32_t len = out_[state] == kNone ? 0 : depth_[out_[state]];
    if (len != 0 && i - len <= best) {
      best = i - len;
      best_end = i;
      best_id = id_[out_[state]];
    }
    // Any occurrence still to be completed starts within the current node's string.
    if (best != kUnset && i - depth_[state] >= best) break;
  }
  if (best == kUnset) return false;
  m = Match{best, best_end, best_id};
  // When the current node's string begins at the start found, longer
  // patterns from there may still follow: continue along the trie.
  if (longest && i - depth_[state] == best) {
    uint32_t node = state;
    for (size_t j = i; j < n; ++j) {
      node = child(node, s[j]);
      if (node == kNone) break;
      if (id_[node] != kNone) m = Match{best, j + 1, id_[node]};
    }
  }
  return true;
}

bool MultiMatcher::extend_prefix(Prefix& p, std::string_view s) const {
  if (empty()) return false;
  for (char c : s) {
    p.node = child(p.node, static_cast<unsigned char>(c));
    if (p.node == kNone) return false;
  }
  return true;
}

size_t MultiMatcher::open_suffix(std::string_view text) const {
  if (empty()) return 0;
  // The automaton's state is the longest suffix read so far that is a trie
  // node, and no node is longer than the longest pattern.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t state = 0;
  for (size_t i = text.size() > max_len_ ? text.size() - max_len_ : 0; i < text.size(); ++i) {
    state = step(state, s[i]);
  }
  return depth_[state];
}

std::optional<size_t> MultiMatcher::leftmost_start(std::string_view text, size_t from) const {
  Match m{};
  if (!scan_leftmost(text, from, false, m)) return std::nullopt;
  return m.start;
}

void MultiMatcher::patterns_at(std::string_view text, size_t pos, std::vector<uint32_t>& ids) const {
  ids.clear();
  if (empty()) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  uint32_t node = 0;
  for (size_t i = pos; i < text.size(); ++i) {
    node = child(node, s[i]);
    if (node == kNone) return;
    if (id_[node] != kNone) ids.push_back(id_[node]);
  }
}

std::optional<MultiMatcher::Match> MultiMatcher::find_longest(std::string_view text,
                                                             size_t from) const {
  Match m{};
  if (!scan_leftmost(text, from, true, m)) return std::nullopt;
  return m;
}

}  // namespace quelt
