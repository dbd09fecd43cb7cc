// EntityArray: a redaction's entities held natively, handed out as
// PatternMatch objects only when read (quelt_redact._entities wraps it as a
// Sequence).
#pragma once

#include "core/detect/entity_store.h"
#include "ext/py.h"

namespace quelt::ext {

// A new EntityArray owning `store`; nullptr with an exception set on failure.
PyObject* py_entity_array(EntityStore&& store);

}  // namespace quelt::ext
