#include "core/validators.h"

namespace quelt {

Validator find_validator(std::string_view /*name*/) { return nullptr; }

}  // namespace quelt
