// Bindings of the match group (not yet built: each raises NotImplementedError).
#include "ext/bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* match_patterns_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "match_patterns is not built yet");
  return nullptr;
}

}  // namespace

PyMethodDef kMatchPatterns = {"match_patterns", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(match_patterns_impl)), METH_FASTCALL | METH_KEYWORDS,
    "match_patterns(text, patterns)\n--\n\nRun caller-given pattern dictionaries over a text and return the matches sorted by start."};

}  // namespace quelt::ext
