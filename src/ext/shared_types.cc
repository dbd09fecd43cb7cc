#include "ext/shared_types.h"

#include "ext/pattern_match.h"

namespace quelt::ext {

SharedTypes& shared_types() {
  static SharedTypes types;
  return types;
}

PyObject* shared_type(PyObject* SharedTypes::*which) {
  PyObject* type = shared_types().*which;
  if (type == nullptr) {
    PyErr_SetString(PyExc_SystemError, "quelt_redact: the shared classes are not set up yet");
  }
  return type;
}

namespace {

int take(PyObject* core, const char* name, PyObject*& slot) {
  if (slot != nullptr) return 0;
  Ref obj(PyObject_GetAttrString(core, name));
  if (!obj) return -1;
  if (!PyType_Check(obj.get())) {
    PyErr_Format(PyExc_ImportError, "quelt_redact._core.%s is not a class", name);
    return -1;
  }
  slot = obj.release();
  return 0;
}

// A _core built from other sources would hand out instances of another shape.
int check_layout(PyObject* type) {
  Ref size(PyObject_GetAttrString(type, "__basicsize__"));
  if (!size) return -1;
  Py_ssize_t n = PyLong_AsSsize_t(size.get());
  if (n == -1 && PyErr_Occurred()) return -1;
  if (n != static_cast<Py_ssize_t>(sizeof(PyPatternMatch))) {
    PyErr_SetString(PyExc_ImportError,
                    "quelt_redact._core.PatternMatch has another layout than this module "
                    "expects; the extension modules come from different builds");
    return -1;
  }
  return 0;
}

}  // namespace

int take_shared_types_from_core() {
  Ref core(PyImport_ImportModule("quelt_redact._core"));
  if (!core) return -1;
  SharedTypes& t = shared_types();
  PyObject* pattern_match = nullptr;
  if (t.pattern_match == nullptr) {
    if (take(core.get(), "PatternMatch", pattern_match) < 0) return -1;
    if (check_layout(pattern_match) < 0) {
      Py_DECREF(pattern_match);
      return -1;
    }
    t.pattern_match = pattern_match;
  }
  if (take(core.get(), "InternalError", t.internal_error) < 0) return -1;
  if (take(core.get(), "UniqueFakeError", t.unique_fake_error) < 0) return -1;
  if (PyObject_IsSubclass(t.internal_error, PyExc_BaseException) != 1 ||
      PyObject_IsSubclass(t.unique_fake_error, PyExc_ValueError) != 1) {
    PyErr_SetString(PyExc_ImportError, "quelt_redact._core's exception classes are not exceptions");
    return -1;
  }
  return 0;
}

}  // namespace quelt::ext
