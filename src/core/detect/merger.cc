#include "core/detect/merger.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quelt {
namespace {

uint64_t length(const Entity& e) { return e.end - e.start; }  // wraps by design

}  // namespace

std::vector<size_t> merge_kept(const std::vector<Entity>& entities) {
  std::vector<size_t> order(entities.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ties keep their given order, as a stable sort would, without its buffer.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Entity& x = entities[a];
    const Entity& y = entities[b];
    if (x.start != y.start) return x.start < y.start;
    if (length(x) != length(y)) return length(x) > length(y);
    return a < b;
  });
  if (order.empty()) return order;
  // The kept ones are written over the order itself: order[0, w) is kept so
  // far, and w never passes the entry being read.
  size_t w = 1;
  for (size_t k = 1; k < order.size(); ++k) {
    const Entity& e = entities[order[k]];
    const Entity& last = entities[order[w - 1]];
    bool overlap = last.start < e.end && e.start < last.end;
    if (!overlap) {
      order[w++] = order[k];
      continue;
    }
    uint64_t le = length(e), ll = length(last);
    // The negated >= also lets a NaN confidence on either side replace the kept one.
    if (le > ll || (le == ll && !(last.confidence >= e.confidence))) order[w - 1] = order[k];
  }
  order.resize(w);
  return order;
}

std::vector<Entity> merge_entities(std::vector<Entity> entities) {
  std::vector<Entity> kept;
  for (size_t i : merge_kept(entities)) kept.push_back(std::move(entities[i]));
  return kept;
}

}  // namespace quelt
