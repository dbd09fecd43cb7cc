// The codes of the "consistent" strategy for one redaction, drawn before
// replace runs: as a function of the value they are handed to it as known
// replacements, so they are never redrawn and never counted as clashes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/detect/entity.h"
#include "core/fake/seed.h"
#include "core/redact/replace.h"
#include "core/util/result.h"

namespace quelt {

// code -> value for each distinct value of a "consistent" type that is not
// earlier, the first entity of a value naming its type. The salt is resolved
// only when there is a code to draw (its failure is kValue).
Result<KeyEntries> consistent_key(const std::vector<Entity>& entities,
                                  const std::unordered_map<std::string, TypeInfo>& type_info,
                                  const std::function<bool(const std::string&)>& is_earlier,
                                  const SaltInput& salt);

}  // namespace quelt
