// Every occurrence of a detected value: a pattern that needs a label or a
// checksum finds a value once ("card 4111 1111 1111 1111 / 4111 1111 1111
// 1111"), and the copy it did not find would stay in clear.
#pragma once

#include <string_view>
#include <vector>

#include "core/detect/entity.h"

namespace quelt {

// Adds an entity of the same type, text and confidence for every other
// occurrence of a detected value in valid UTF-8 `text` that no entity
// overlaps and that stands as a whole token (no ASCII letter or digit glued
// to a letter or digit at either end). Values shorter than four code points
// and self-references are not repeated. Returns all entities sorted by start
// (stable), the given ones first among equal starts. Linear in the text.
// With `origin`, sets it to one number per returned entity: its index in
// `entities`, or for a copy entities.size() plus the index of the one it copies.
std::vector<Entity> add_repeated_values(std::string_view text, std::vector<Entity> entities,
                                        std::vector<size_t>* origin = nullptr);

}  // namespace quelt
