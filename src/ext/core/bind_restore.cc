// Bindings of the restore group: restore, the safety check, the reserved-range
// scanner, display markers and the English grammar repair.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/redact/display_marker.h"
#include "core/restore/grammar.h"
#include "core/restore/reserved_range.h"
#include "core/restore/restore.h"
#include "core/restore/restore_safety.h"
#include "ext/args.h"
#include "ext/core/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

using KeyEntries = std::vector<std::pair<std::string, std::string>>;
using ListMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A marker argument that must be passed but may be None.
bool to_marker(const char* param, PyObject* o, std::optional<std::string_view>& out) {
  if (o == nullptr || o == Py_None) {
    out.reset();
    return true;
  }
  std::string_view v;
  if (!named(param, to_text(o, v))) return false;
  out = v;
  return true;
}

PyObject* py_result_str(const Result<std::string>& r) {
  if (!r.ok()) return raise_error(r.error());
  return py_str(*r);
}

PyObject* restore_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("restore",
                              {{"text"}, {"key"}, {"aliases", kNoneIsAbsent}, {"display_marker", kNoneIsAbsent}});
    Args<4> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    KeyEntries key;
    ListMap aliases;
    std::optional<std::string_view> marker;
    if (!named("text", to_text(a[0], text)) || !named("key", to_text_map(a[1], key))) {
      return nullptr;
    }
    if (a[2] != nullptr && !named("aliases", to_text_list_map(a[2], aliases))) return nullptr;
    if (!to_marker("display_marker", a[3], marker)) return nullptr;
    auto r = restore_if_changed(text, key, a[2] != nullptr ? &aliases : nullptr, marker);
    if (!r.ok()) return raise_error(r.error());
    if (*r) return py_str(**r);
    // Unchanged: the text itself, but always an exact str, as a decoded copy would be.
    if (!PyUnicode_CheckExact(a[0])) return py_str(text);
    Py_INCREF(a[0]);
    return a[0];
  });
}

PyObject* check_restore_safety_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("check_restore_safety", {{"redacted"}, {"llm_output"}, {"key"}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view redacted, output;
    KeyEntries key;
    if (!named("redacted", to_text(a[0], redacted)) ||
        !named("llm_output", to_text(a[1], output)) || !named("key", to_text_map(a[2], key))) {
      return nullptr;
    }
    auto r = check_restore_safety(redacted, output, key);
    if (!r.ok()) return raise_error(r.error());
    return py_str_list(*r);
  });
}

PyObject* normalize_grammar_en_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("normalize_grammar_en", {{"text"}, {"key_values"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    std::vector<std::string> values;
    if (!named("text", to_text(a[0], text)) || !named("key_values", to_text_list(a[1], values))) {
      return nullptr;
    }
    return py_result_str(normalize_grammar_en(text, values));
  });
}

PyObject* restore_grammar_en_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("restore_grammar_en", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    return py_result_str(restore_grammar_en(text));
  });
}

PyObject* self_ref_pronouns_impl(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return py_str_list(self_ref_pronouns()); });
}

PyObject* mark_for_display_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("mark_for_display", {{"text"}, {"key_fakes"}, {"marker"}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    std::vector<std::string> fakes;
    std::optional<std::string_view> marker;
    if (!named("text", to_text(a[0], text)) || !named("key_fakes", to_text_list(a[1], fakes)) ||
        !to_marker("marker", a[2], marker)) {
      return nullptr;
    }
    return py_str(mark_for_display(text, fakes, marker));
  });
}

PyObject* strip_display_markers_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("strip_display_markers", {{"text"}, {"marker"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    std::optional<std::string_view> marker;
    if (!named("text", to_text(a[0], text)) || !to_marker("marker", a[1], marker)) return nullptr;
    return py_str(strip_display_markers(text, marker));
  });
}

PyObject* resolve_marker_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("resolve_marker", {{"marker"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::optional<std::string_view> marker;
    if (!to_marker("marker", a[0], marker)) return nullptr;
    return py_str(resolve_marker(marker));
  });
}

PyObject* preset_marker_chars_impl(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* { return py_str_list(preset_marker_chars()); });
}

PyObject* reserved_range_patterns_impl(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    auto r = reserved_range_patterns(nullptr);
    if (!r.ok()) return raise_error(r.error());
    return py_list(*r, [](const ReservedRow& row) {
      return py_tuple_steal({py_str(row.name), py_str(row.regex)});
    });
  });
}

PyObject* scan_for_pollution_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("scan_for_pollution", {{"text"}, {"overrides", kNoneIsAbsent}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    ReservedOverrides overrides;
    if (!named("text", to_text(a[0], text))) return nullptr;
    if (a[1] != nullptr && !named("overrides", to_text_list_map(a[1], overrides))) return nullptr;
    auto r = scan_for_pollution(text, a[1] != nullptr ? &overrides : nullptr);
    if (!r.ok()) return raise_error(r.error());
    return py_list(*r, [](const PollutionFinding& f) {
      return py_tuple_steal({py_int(static_cast<uint64_t>(f.start)),
                             py_int(static_cast<uint64_t>(f.end)), py_str(f.type)});
    });
  });
}

}  // namespace

PyMethodDef kRestore = fastcall_method("restore", restore_impl,
    "restore(text, key, aliases=None, display_marker=None)\n--\n\n"
    "Restore redacted text by replacing pseudonyms with their originals (the simple form, "
    "kept for compatibility). Aliases of realistic fakes are restored too; a display marker, "
    "when given, is stripped first.");
PyMethodDef kCheckRestoreSafety = fastcall_method("check_restore_safety", check_restore_safety_impl,
    "check_restore_safety(redacted, llm_output, key)\n--\n\n"
    "Check whether model output has suspicious pseudonym usage. Returns a list of warnings; "
    "an empty list means safe.");
PyMethodDef kNormalizeGrammarEn = fastcall_method("normalize_grammar_en", normalize_grammar_en_impl,
    "normalize_grammar_en(text, key_values)\n--\n\n"
    "Repair English verb forms after first-person pronouns were replaced by pseudonym codes "
    "(\"P-1 am\" becomes \"P-1 is\"); only when a key value is a self-referential pronoun.");
PyMethodDef kRestoreGrammarEn = fastcall_method("restore_grammar_en", restore_grammar_en_impl,
    "restore_grammar_en(text)\n--\n\n"
    "Undo the English verb repair after restore (\"I is\" becomes \"I am\").");
PyMethodDef kSelfRefPronouns = {"self_ref_pronouns", self_ref_pronouns_impl, METH_NOARGS,
    "self_ref_pronouns()\n--\n\nList the first-person English pronouns (a new list each call)."};
PyMethodDef kMarkForDisplay = fastcall_method("mark_for_display", mark_for_display_impl,
    "mark_for_display(text, key_fakes, marker)\n--\n\n"
    "Append a marker after each fake value, without doubling; None gives the default marker.");
PyMethodDef kStripDisplayMarkers = fastcall_method("strip_display_markers", strip_display_markers_impl,
    "strip_display_markers(text, marker)\n--\n\nRemove every occurrence of a display marker from a text.");
PyMethodDef kResolveMarker = fastcall_method("resolve_marker", resolve_marker_impl,
    "resolve_marker(marker)\n--\n\nResolve a marker preset name or literal; None gives the default.");
PyMethodDef kPresetMarkerChars = {"preset_marker_chars", preset_marker_chars_impl, METH_NOARGS,
    "preset_marker_chars()\n--\n\nReturn the characters that may appear in any preset marker."};
PyMethodDef kReservedRangePatterns = {"reserved_range_patterns", reserved_range_patterns_impl, METH_NOARGS,
    "reserved_range_patterns()\n--\n\n"
    "Return the canonical pattern list of the reserved-range scanner: (name, regex) pairs in "
    "canonical insertion order, so that the Python layer keeps no copy of its own."};
PyMethodDef kScanForPollution = fastcall_method("scan_for_pollution", scan_for_pollution_impl,
    "scan_for_pollution(text, overrides=None)\n--\n\n"
    "Find reserved-range values in a text, as (start_char, end_char, type_name) tuples in text "
    "order. overrides maps a type name to a list of strings: an empty list disables that type, "
    "a list of names replaces its pool.");

}  // namespace quelt::ext
