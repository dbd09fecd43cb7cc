// Bindings of the replace group (not yet built: each raises NotImplementedError).
#include "ext/bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* replace_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "replace is not built yet");
  return nullptr;
}

PyObject* mask_value_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "mask_value is not built yet");
  return nullptr;
}

PyObject* mask_name_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "mask_name is not built yet");
  return nullptr;
}

PyObject* mask_landline_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "mask_landline is not built yet");
  return nullptr;
}

PyObject* resolve_collision_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "resolve_collision is not built yet");
  return nullptr;
}

}  // namespace

PyMethodDef kReplace = {"replace", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(replace_impl)), METH_FASTCALL | METH_KEYWORDS,
    "replace(text, entities, *, salt=None, key=None, type_info, person_prefix=\"P\", org_prefix=\"O\", unified_prefix=None, keep_whitelist, custom_fakers=None)\n--\n\nReplace all entities in one pass; return the redacted text, key, aliases and a downgrade flag."};
PyMethodDef kMaskValue = {"mask_value", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mask_value_impl)), METH_FASTCALL | METH_KEYWORDS,
    "mask_value(value, entity_type, visible_prefix, visible_suffix)\n--\n\nMask the middle of a value."};
PyMethodDef kMaskName = {"mask_name", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mask_name_impl)), METH_FASTCALL | METH_KEYWORDS,
    "mask_name(value)\n--\n\nMask a Chinese name."};
PyMethodDef kMaskLandline = {"mask_landline", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mask_landline_impl)), METH_FASTCALL | METH_KEYWORDS,
    "mask_landline(value)\n--\n\nMask a landline number."};
PyMethodDef kResolveCollision = {"resolve_collision", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolve_collision_impl)), METH_FASTCALL | METH_KEYWORDS,
    "resolve_collision(label, used)\n--\n\nSuffix a label so that it is not in the used set."};

}  // namespace quelt::ext
