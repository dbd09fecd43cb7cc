// Entity: the core's record of one detected span of personal data.
#pragma once

#include <cstdint>
#include <string>

namespace quelt {

struct Entity {
  std::string text;       // UTF-8
  std::string type;       // snake-case entity type, such as "phone"
  uint64_t start = 0;     // code-point offset, inclusive
  uint64_t end = 0;       // code-point offset, exclusive
  double confidence = 1.0;
  uint8_t layer = 0;
};

}  // namespace quelt
