// Bindings of the patterns group (not yet built: each raises NotImplementedError).
#include "ext/bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* builtin_patterns_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "builtin_patterns is not built yet");
  return nullptr;
}

PyObject* merge_entities_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "merge_entities is not built yet");
  return nullptr;
}

}  // namespace

PyMethodDef kBuiltinPatterns = {"builtin_patterns", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(builtin_patterns_impl)), METH_FASTCALL | METH_KEYWORDS,
    "builtin_patterns(lang)\n--\n\nReturn the built-in pattern dictionaries of one language; the core is the single source of truth."};
PyMethodDef kMergeEntities = {"merge_entities", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(merge_entities_impl)), METH_FASTCALL | METH_KEYWORDS,
    "merge_entities(entities)\n--\n\nRemove overlapping spans: the longer wins; at equal length the higher confidence wins."};

}  // namespace quelt::ext
