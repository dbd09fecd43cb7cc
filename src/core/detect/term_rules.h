// How allow and deny lists act on detected entities: allowed stretches of
// text are never replaced, denied terms always are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/detect/entity.h"

namespace quelt {

// Code-point span [first, second) of text an allow list covers.
using Span = std::pair<uint64_t, uint64_t>;

// The entities that are neither an allowed value (text equal to one of
// `values`) nor inside one of `allowed` (start >= span start and end <= span
// end for one span; the spans may overlap and come in any order). Keeps the
// order of `entities`. Cannot fail.
std::vector<Entity> drop_allowed(std::vector<Entity> entities, std::vector<Span> allowed,
                                 const std::unordered_set<std::string>& values);

// Entities and denied terms without overlaps, such that every denied term is
// replaced. Spans that overlap, directly or through others, form a run; a
// run without denied terms keeps its entities as they are (for the merger
// to settle). A run with one becomes one entity: the entity that covers the
// whole run when one does and no denied term covers it, else an entity of
// the first denied term's type over the whole run, its text taken from
// `text` (valid UTF-8; offsets are code points of it). Returns the result
// sorted by start (without denied terms: `entities` as given). Cannot fail.
std::vector<Entity> merge_denied(std::vector<Entity> entities, std::vector<Entity> denied,
                                 std::string_view text);

// The same two rules for callers that carry data beside each entity:
// kept_after_allow gives the increasing indices of the entities that
// drop_allowed keeps; merge_denied_from gives merge_denied's result with, per
// entity, the index in `entities` it was taken from, or kFromDenied for a
// denied term or a run made into one entity.
inline constexpr size_t kFromDenied = static_cast<size_t>(-1);
struct MergedEntity {
  Entity entity;
  size_t from;
};
std::vector<size_t> kept_after_allow(const std::vector<Entity>& entities, std::vector<Span> allowed,
                                     const std::unordered_set<std::string>& values);
std::vector<MergedEntity> merge_denied_from(std::vector<Entity> entities, std::vector<Entity> denied,
                                            std::string_view text);

}  // namespace quelt
