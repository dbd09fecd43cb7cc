#include "ext/salt_arg.h"

#include "ext/convert.h"

namespace quelt::ext {

bool to_salt_input(PyObject* o, SaltInput& out) {
  if (o == nullptr || o == Py_None) {
    out = std::monostate{};
    return true;
  }
  if (PyBytes_Check(o) || PyByteArray_Check(o)) {
    std::string bytes;
    if (!to_bytes(o, bytes, /*allow_bytearray=*/true)) return false;
    out = std::move(bytes);
    return true;
  }
  // A str or float has no __index__, so it fails here, before any core work.
  long long v = -1;
  PyObject* index = PyNumber_Index(o);
  if (index != nullptr) {
    v = PyLong_AsLongLong(index);
    Py_DECREF(index);
  }
  if (index == nullptr || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, kSaltTypeMessage);
    return false;
  }
  out = static_cast<int64_t>(v);
  return true;
}

}  // namespace quelt::ext
