// The classes that both extension modules hand out. Each module binary links
// its own copy of the binding helpers, so each has its own copy of this
// table: _core's execution slot creates the classes and fills it, _engine's
// fills it with _core's objects, so that the process has one PatternMatch
// class and one class per exception.
#pragma once

#include "ext/py.h"

namespace quelt::ext {

struct SharedTypes {
  PyObject* pattern_match = nullptr;      // PatternMatch
  PyObject* internal_error = nullptr;     // InternalError, derived from BaseException
  PyObject* unique_fake_error = nullptr;  // UniqueFakeError, derived from ValueError
};

// This module binary's table. The references are strong and kept for the
// process; entries are nullptr until the execution slot has run.
SharedTypes& shared_types();

// A shared class, borrowed; nullptr with SystemError set when the execution
// slot has not filled it.
PyObject* shared_type(PyObject* SharedTypes::*which);

// Fills this binary's table from the module `quelt_redact._core` (importing
// it), checking that each object is a class and that PatternMatch has the
// instance layout this binary was compiled with. Returns 0, or -1 with an
// exception set. For every extension module other than _core.
int take_shared_types_from_core();

}  // namespace quelt::ext
