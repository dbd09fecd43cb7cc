#include "ext/errors.h"

#include <cstdio>
#include <cstdlib>

#include "ext/shared_types.h"

namespace quelt::ext {

static constexpr const char* kGenericInternal = "internal error in quelt_redact._core";

PyObject* raise_internal(const char* msg) {
  PyObject* type = shared_type(&SharedTypes::internal_error);
  if (type == nullptr) return nullptr;
  PyErr_SetString(type, msg != nullptr && *msg != '\0' ? msg : kGenericInternal);
  return nullptr;
}

PyObject* raise_error(const Error& e) {
  PyObject* type = nullptr;
  switch (e.kind) {
    case Error::Kind::kValue:
      type = PyExc_ValueError;
      break;
    case Error::Kind::kNoUniqueFake:
      type = shared_type(&SharedTypes::unique_fake_error);
      if (type == nullptr) return nullptr;
      break;
    case Error::Kind::kInternal:
      return raise_internal(e.message.c_str());
  }
  // "replace": a message quoting broken input must still reach the caller
  Ref msg(PyUnicode_DecodeUTF8(e.message.data(), static_cast<Py_ssize_t>(e.message.size()),
                               "replace"));
  if (!msg) return nullptr;
  if (e.kind != Error::Kind::kNoUniqueFake) {
    PyErr_SetObject(type, msg.get());
    return nullptr;
  }
  Ref exc(PyObject_CallFunctionObjArgs(type, msg.get(), nullptr));
  if (!exc) return nullptr;
  Ref entity_type(PyUnicode_DecodeUTF8(e.entity_type.data(),
                                       static_cast<Py_ssize_t>(e.entity_type.size()), "replace"));
  if (!entity_type || PyObject_SetAttrString(exc.get(), "entity_type", entity_type.get()) < 0) {
    return nullptr;
  }
  PyErr_SetObject(type, exc.get());
  return nullptr;
}

void abort_out_of_memory() {
  std::fputs("quelt_redact._core: out of memory, aborting\n", stderr);
  std::abort();
}

}  // namespace quelt::ext
