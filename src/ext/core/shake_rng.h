// Building the Python ShakeRng class from C++ (for callers that hand a
// seeded generator to Python code, such as replace's custom fakers).
#pragma once

#include <string_view>

#include "ext/py.h"

namespace quelt::ext {

// A new ShakeRng object seeded with `seed`, the same generator that
// ShakeRng(seed) gives; nullptr with an exception set on failure.
PyObject* new_shake_rng(std::string_view seed);

}  // namespace quelt::ext
