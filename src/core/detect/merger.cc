#include "core/detect/merger.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quelt {
namespace {

uint64_t length(const Entity& e) { return e.end - e.start; }  // wraps by design

}  // namespace

std::vector<Entity> merge_entities(std::vector<Entity> entities) {
  std::vector<Entity> kept;
  if (entities.empty()) return kept;
  std::stable_sort(entities.begin(), entities.end(), [](const Entity& a, const Entity& b) {
    if (a.start != b.start) return a.start < b.start;
    return length(a) > length(b);
  });
  kept.reserve(entities.size());
  kept.push_back(std::move(entities.front()));
  for (size_t i = 1; i < entities.size(); ++i) {
    Entity& e = entities[i];
    Entity& last = kept.back();
    bool overlap = last.start < e.end && e.start < last.end;
    if (!overlap) {
      kept.push_back(std::move(e));
      continue;
    }
    uint64_t le = length(e), ll = length(last);
    // The negated >= also lets a NaN confidence on either side replace the kept one.
    if (le > ll || (le == ll && !(last.confidence >= e.confidence))) last = std::move(e);
  }
  return kept;
}

}  // namespace quelt
