// Checksum validators: pure predicates over the text of one match, looked up
// by name from pattern entries. A validator never fails: malformed input is false.
#pragma once

#include <string_view>

namespace quelt {

using Validator = bool (*)(std::string_view text);

// The validator registered under exactly `name`, or nullptr when none is.
Validator find_validator(std::string_view name);

}  // namespace quelt
