// The one parser of the Python salt argument, shared by resolve_salt and
// replace: None or not given (nullptr) is absent; bytes/bytearray (or
// subclasses) are copied; anything else goes through the interpreter's
// integer conversion to a signed 64-bit value. Every refusal raises
// TypeError "salt must be int, bytes, or None", discarding the interpreter's
// own error (an out-of-range int included).
#pragma once

#include "core/fake/seed.h"
#include "ext/py.h"

namespace quelt::ext {

inline constexpr const char* kSaltTypeMessage = "salt must be int, bytes, or None";

// Returns false with the TypeError set on refusal.
bool to_salt_input(PyObject* o, SaltInput& out);

}  // namespace quelt::ext
