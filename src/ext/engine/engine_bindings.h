// Declarations of the _engine module's classes.
#pragma once

#include "ext/py.h"

namespace quelt::ext {

PyObject* engine_type();  // Engine

}  // namespace quelt::ext
