// The pattern dictionaries of match_patterns, read into core CallerPattern
// entries; shared by the _core and _engine bindings.
#pragma once

#include <vector>

#include "core/detect/patterns.h"
#include "ext/py.h"

namespace quelt::ext {

// Checks that o is a sequence of dicts (TypeError naming `patterns`), then
// reads them in order: KeyError for a missing "pattern" or "type", TypeError
// when either is not a str; other keys of the wrong kind count as absent.
bool to_caller_patterns(PyObject* o, std::vector<CallerPattern>& out);

}  // namespace quelt::ext
