// The instance layout of PatternMatch, shared by the module that defines the
// class and the converters that read and build its instances.
#pragma once

#include "core/detect/entity.h"
#include "ext/py.h"

namespace quelt::ext {

struct PyPatternMatch {
  PyObject_HEAD
  Entity entity;
};

inline Entity& entity_of(PyObject* o) { return reinterpret_cast<PyPatternMatch*>(o)->entity; }

}  // namespace quelt::ext
