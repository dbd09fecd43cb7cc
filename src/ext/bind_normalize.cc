// Bindings of the normalize group (not yet built: each raises NotImplementedError).
#include "ext/bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* detect_languages_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "detect_languages is not built yet");
  return nullptr;
}

PyObject* normalize_text_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "normalize_text is not built yet");
  return nullptr;
}

PyObject* map_spans_to_original_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "map_spans_to_original is not built yet");
  return nullptr;
}

}  // namespace

PyMethodDef kDetectLanguages = {"detect_languages", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(detect_languages_impl)), METH_FASTCALL | METH_KEYWORDS,
    "detect_languages(text)\n--\n\nReport the languages present in a text."};
PyMethodDef kNormalizeText = {"normalize_text", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(normalize_text_impl)), METH_FASTCALL | METH_KEYWORDS,
    "normalize_text(text)\n--\n\nNormalise text for matching, with an offset map back to the original."};
PyMethodDef kMapSpansToOriginal = {"map_spans_to_original", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(map_spans_to_original_impl)), METH_FASTCALL | METH_KEYWORDS,
    "map_spans_to_original(spans, offset_map, original_len)\n--\n\nMap spans found in normalised text back to the original text."};

}  // namespace quelt::ext
