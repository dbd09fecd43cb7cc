#include "ext/errors.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quelt::ext {

static constexpr const char* kGenericInternal = "internal error in quelt_redact._core";

static PyObject* shared_internal_error = nullptr;  // created or adopted once, lives for the process

void adopt_internal_error_type(PyObject* type) {
  Py_INCREF(type);
  shared_internal_error = type;
}

PyObject* internal_error_type() {
  PyObject*& type = shared_internal_error;
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc(
        "quelt_redact._core.InternalError",
        "A broken internal invariant of quelt_redact._core. Derived from BaseException so that "
        "handlers for ordinary exceptions do not swallow it.",
        PyExc_BaseException, nullptr);
  }
  return type;
}

PyObject* raise_internal(const char* msg) {
  PyObject* type = internal_error_type();
  if (type == nullptr) return nullptr;
  PyErr_SetString(type, msg != nullptr && *msg != '\0' ? msg : kGenericInternal);
  return nullptr;
}

PyObject* raise_error(const Error& e) {
  if (e.kind == Error::Kind::kValue) {
    PyObject* msg = PyUnicode_DecodeUTF8(e.message.data(), static_cast<Py_ssize_t>(e.message.size()),
                                         "replace");
    if (msg == nullptr) return nullptr;
    PyErr_SetObject(PyExc_ValueError, msg);
    Py_DECREF(msg);
    return nullptr;
  }
  return raise_internal(e.message.c_str());
}

void abort_out_of_memory() {
  std::fputs("quelt_redact._core: out of memory, aborting\n", stderr);
  std::abort();
}

}  // namespace quelt::ext
