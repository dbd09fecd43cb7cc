// Filling a module from a table of entries, for the execution slots of the
// extension modules.
#pragma once

#include <span>

#include "ext/py.h"

namespace quelt::ext {

// A function (def) or a class (type: a factory returning a borrowed
// reference, or nullptr with an exception set).
struct ModuleEntry {
  const char* name;
  PyMethodDef* def = nullptr;
  PyObject* (*type)() = nullptr;
};

// Sets each entry as an attribute of module, in table order, and lists the
// names in a new __all__ in the same order. Returns 0, or -1 with an
// exception set at the first failure.
int add_entries(PyObject* module, std::span<const ModuleEntry> entries);

}  // namespace quelt::ext
