// Masks that hide the middle of a value, and the collision rule that keeps
// every label and masked value of one redaction unique. All lengths count
// Unicode code points; inputs are UTF-8. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/util/result.h"

namespace quelt {

// The mask character.
inline constexpr char kMaskChar = '*';

// Keeps the first visible_prefix and last visible_suffix code points of value
// and stars the rest; a count of 0 selects the default of entity_type
// (prefix 6 for credit_card/bank_card, 4 for id_number, else 3; suffix 4).
// A value not longer than prefix + suffix becomes all stars. entity_type
// "email" keeps the first character of the local part, shows max(L-1, 3)
// stars for it and the rest from "@" on unchanged (no "@", or "@" first:
// value unchanged). Never fails.
std::string mask_value(std::string_view value, std::string_view entity_type,
                       uint64_t visible_prefix, uint64_t visible_suffix);

// Keeps the area code (up to the first "-", else 3 or 4 leading code points
// of a value starting with "0") and the last 3 digits of the number part;
// a number part shorter than 4 leaves value unchanged. Never fails.
std::string mask_landline(std::string_view value);

// Masks a personal name by length alone: 1 -> "*", 2..3 keep the first code
// point, 4+ keep the first two. Never fails.
std::string mask_name(std::string_view value);

// Returns label when it is not in used, else the first free form of label
// followed by ① .. ⑳, then "(21)" .. "(9999)". When all 10,000 forms are
// taken, fails with Error::internal("Too many collisions for label: {}").
// used is only read; the caller adds the label it hands out.
Result<std::string> resolve_collision(std::string_view label,
                                      const std::unordered_set<std::string>& used);

// The same search starting at form number `first` (0 is label itself, 1..20
// the circled forms, 21.. the numbered ones); on success `first` is set to
// the number of the form returned. For a used set that only grows, the form
// found last time is where the next search may start, with the same result.
// `forms` bounds the search; past 9999 the numbered forms simply continue.
inline constexpr uint32_t kLabelForms = 10000;
Result<std::string> resolve_collision_from(std::string_view label,
                                           const std::unordered_set<std::string>& used,
                                           uint32_t& first, uint32_t forms = kLabelForms);

}  // namespace quelt
