// Entity merger: collapses overlapping detections into non-overlapping spans.
#pragma once

#include <cstddef>
#include <vector>

#include "core/detect/entity.h"

namespace quelt {

// Sorts entities stably by start ascending, then by length (end - start,
// unsigned 64-bit, so an end below its start counts as very long) descending,
// and walks them keeping a list in which each newcomer competes only with the
// last kept entity: an overlapping newcomer replaces it when longer, or when
// equally long and the kept one's confidence is not >= its own; otherwise the
// newcomer is dropped. Touching spans do not overlap. Type and layer are
// carried, never consulted. Cannot fail; returns the kept entities in order.
std::vector<Entity> merge_entities(std::vector<Entity> entities);

// The same walk, returning the indices of the kept entities in output order.
std::vector<size_t> merge_kept(const std::vector<Entity>& entities);

}  // namespace quelt
