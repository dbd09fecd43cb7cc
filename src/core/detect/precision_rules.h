// Rules that drop detections which read as something else in context:
// - an `ssn` written as nine bare digits, with no social-security word in
//   the 32 characters before it, is just a number;
// - an `ip_address` right after a build or version word ("build 2.1.136.6",
//   "firmware 10.2.0.1") is a build number.
#pragma once

#include <string_view>
#include <vector>

#include "core/detect/entity.h"

namespace quelt {

// The entities (offsets into valid UTF-8 `text`) that these rules keep, in order.
std::vector<Entity> apply_precision_rules(std::string_view text, std::vector<Entity> entities);

}  // namespace quelt
