// The exception classes of the binding, created by _core and shared with the
// other extension modules (shared_types.h).
#include "ext/core/bindings.h"
#include "ext/shared_types.h"

namespace quelt::ext {

int create_exception_classes() {
  SharedTypes& t = shared_types();
  if (t.internal_error == nullptr) {
    t.internal_error = PyErr_NewExceptionWithDoc(
        "quelt_redact._core.InternalError",
        "A broken internal invariant of quelt_redact. Derived from BaseException so that "
        "handlers for ordinary exceptions do not swallow it.",
        PyExc_BaseException, nullptr);
    if (t.internal_error == nullptr) return -1;
  }
  if (t.unique_fake_error == nullptr) {
    t.unique_fake_error = PyErr_NewExceptionWithDoc(
        "quelt_redact._core.UniqueFakeError",
        "No attempt of the unique-fake loop gave a fake that differs from the value and is "
        "not in use; entity_type names the type. A ValueError, so handlers for ValueError "
        "still catch it.",
        PyExc_ValueError, nullptr);
    if (t.unique_fake_error == nullptr) return -1;
  }
  return 0;
}

}  // namespace quelt::ext
