// Bindings of the restore group (not yet built: each raises NotImplementedError).
#include "ext/bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* restore_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "restore is not built yet");
  return nullptr;
}

PyObject* check_restore_safety_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "check_restore_safety is not built yet");
  return nullptr;
}

PyObject* normalize_grammar_en_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "normalize_grammar_en is not built yet");
  return nullptr;
}

PyObject* restore_grammar_en_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "restore_grammar_en is not built yet");
  return nullptr;
}

PyObject* self_ref_pronouns_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "self_ref_pronouns is not built yet");
  return nullptr;
}

PyObject* mark_for_display_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "mark_for_display is not built yet");
  return nullptr;
}

PyObject* strip_display_markers_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "strip_display_markers is not built yet");
  return nullptr;
}

PyObject* resolve_marker_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "resolve_marker is not built yet");
  return nullptr;
}

PyObject* preset_marker_chars_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "preset_marker_chars is not built yet");
  return nullptr;
}

PyObject* reserved_range_patterns_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_range_patterns is not built yet");
  return nullptr;
}

PyObject* scan_for_pollution_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "scan_for_pollution is not built yet");
  return nullptr;
}

}  // namespace

PyMethodDef kRestore = {"restore", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(restore_impl)), METH_FASTCALL | METH_KEYWORDS,
    "restore(text, key, aliases=None, display_marker=None)\n--\n\nPut the originals back in place of the replacements."};
PyMethodDef kCheckRestoreSafety = {"check_restore_safety", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(check_restore_safety_impl)), METH_FASTCALL | METH_KEYWORDS,
    "check_restore_safety(redacted, llm_output, key)\n--\n\nList warnings about suspicious pseudonym use in model output."};
PyMethodDef kNormalizeGrammarEn = {"normalize_grammar_en", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(normalize_grammar_en_impl)), METH_FASTCALL | METH_KEYWORDS,
    "normalize_grammar_en(text, key_values)\n--\n\nRepair English verb forms after first-person pronouns were replaced."};
PyMethodDef kRestoreGrammarEn = {"restore_grammar_en", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(restore_grammar_en_impl)), METH_FASTCALL | METH_KEYWORDS,
    "restore_grammar_en(text)\n--\n\nUndo the English verb repair after restore."};
PyMethodDef kSelfRefPronouns = {"self_ref_pronouns", self_ref_pronouns_impl, METH_NOARGS,
    "self_ref_pronouns()\n--\n\nList the first-person English pronouns."};
PyMethodDef kMarkForDisplay = {"mark_for_display", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mark_for_display_impl)), METH_FASTCALL | METH_KEYWORDS,
    "mark_for_display(text, key_fakes, marker)\n--\n\nAppend a marker after each fake value, without doubling."};
PyMethodDef kStripDisplayMarkers = {"strip_display_markers", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(strip_display_markers_impl)), METH_FASTCALL | METH_KEYWORDS,
    "strip_display_markers(text, marker)\n--\n\nRemove a display marker from a text."};
PyMethodDef kResolveMarker = {"resolve_marker", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolve_marker_impl)), METH_FASTCALL | METH_KEYWORDS,
    "resolve_marker(marker)\n--\n\nResolve a marker preset name or literal; None gives the default."};
PyMethodDef kPresetMarkerChars = {"preset_marker_chars", preset_marker_chars_impl, METH_NOARGS,
    "preset_marker_chars()\n--\n\nReturn the characters that may appear in any preset marker."};
PyMethodDef kReservedRangePatterns = {"reserved_range_patterns", reserved_range_patterns_impl, METH_NOARGS,
    "reserved_range_patterns()\n--\n\nReturn the ordered (name, regex) list of the reserved-range scanner."};
PyMethodDef kScanForPollution = {"scan_for_pollution", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(scan_for_pollution_impl)), METH_FASTCALL | METH_KEYWORDS,
    "scan_for_pollution(text, overrides=None)\n--\n\nFind reserved-range values in a text, as character spans."};

}  // namespace quelt::ext
