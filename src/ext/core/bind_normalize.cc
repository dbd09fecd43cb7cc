// Bindings of the normalize group: language detection, text normalization
// and the mapping of spans back onto the original text.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/detect/languages.h"
#include "core/detect/normalize.h"
#include "ext/args.h"
#include "ext/core/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

// Offset-map entries stay below UINT64_MAX so that an end of entry + 1 fits.
bool to_map_entry(PyObject* o, uint64_t& out) {
  if (!to_u64(o, out)) return false;
  if (out == UINT64_MAX) {
    PyErr_SetString(PyExc_OverflowError, "offset map entry must be less than 2**64 - 1");
    return false;
  }
  return true;
}

// Maps returned by normalize_text are long lists; reading list and tuple
// items by borrowed reference keeps their conversion cheap.
bool to_offset_map(PyObject* o, std::optional<OffsetMap>& out) {
  if (o == Py_None) return true;
  OffsetMap map;
  if (PyList_Check(o) || PyTuple_Check(o)) {
    bool list = PyList_Check(o);
    Py_ssize_t n = list ? PyList_Size(o) : PyTuple_Size(o);
    if (n < 0) return false;
    map.reserve(static_cast<size_t>(n));
    // A list can shrink while an element's __index__ runs: re-read the size.
    for (Py_ssize_t i = 0; i < (list ? PyList_Size(o) : n); ++i) {
      PyObject* item = list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i);
      if (item == nullptr) return false;
      Py_INCREF(item);
      Ref hold(item);
      uint64_t v = 0;
      if (!to_map_entry(item, v)) return false;
      map.push_back(v);
    }
  } else if (!to_list(o, map, to_map_entry)) {
    return false;
  }
  out = std::move(map);
  return true;
}

bool to_span(PyObject* o, Span& out) {
  if (!PyTuple_Check(o)) return type_error("tuple", o);
  Py_ssize_t n = PyTuple_Size(o);
  if (n != 2) {
    PyErr_Format(PyExc_TypeError, "expected a tuple of 2 ints, got a tuple of length %zd", n);
    return false;
  }
  return to_u64(PyTuple_GetItem(o, 0), out.first) && to_u64(PyTuple_GetItem(o, 1), out.second);
}

// Offsets fit a Py_ssize_t in practice, and that constructor has the
// interpreter's fast path for small values.
PyObject* py_offset(uint64_t v) {
  if (v <= static_cast<uint64_t>(PY_SSIZE_T_MAX)) return PyLong_FromSsize_t(static_cast<Py_ssize_t>(v));
  return py_int(v);
}

PyObject* py_span(const Span& s) { return py_tuple_steal({py_offset(s.first), py_offset(s.second)}); }

PyObject* detect_languages_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("detect_languages", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    // As many code points as UTF-8 bytes means every character is ASCII.
    Py_ssize_t chars = PyUnicode_GetLength(a[0]);
    if (chars < 0) return nullptr;
    bool ascii = static_cast<size_t>(chars) == text.size();
    return py_str_list(detect_languages(text, ascii));
  });
}

PyObject* normalize_text_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("normalize_text", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    NormalizedText r = normalize_text(text);
    PyObject* map = nullptr;
    if (r.offset_map) {
      map = py_list(*r.offset_map, py_offset);
    } else {
      map = Py_NewRef(Py_None);
    }
    return py_tuple_steal({py_str(r.text ? std::string_view(*r.text) : text), map});
  });
}

PyObject* map_spans_to_original_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("map_spans_to_original",
                              {{"spans"}, {"offset_map"}, {"original_len"}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::vector<Span> spans;
    std::optional<OffsetMap> map;
    uint64_t original_len = 0;
    if (!named("spans", to_list(a[0], spans, to_span)) ||
        !named("offset_map", to_offset_map(a[1], map)) ||
        !named("original_len", to_u64(a[2], original_len))) {
      return nullptr;
    }
    return py_list(map_spans_to_original(spans, map, original_len), py_span);
  });
}

}  // namespace

PyMethodDef kDetectLanguages = fastcall_method("detect_languages", detect_languages_impl,
    "detect_languages(text)\n--\n\nReport the languages present in a text: a list drawn from "
    "'ja', 'ko', 'zh' and 'en' in that order, ['zh'] when none is found.");
PyMethodDef kNormalizeText = fastcall_method("normalize_text", normalize_text_impl,
    "normalize_text(text)\n--\n\nNormalise text for matching, with an offset map back to the "
    "original.\n\nReturns (normalized, offset_map); offset_map is None when the text is "
    "unchanged, otherwise one original offset per normalized character.");
PyMethodDef kMapSpansToOriginal = fastcall_method("map_spans_to_original", map_spans_to_original_impl,
    "map_spans_to_original(spans, offset_map, original_len)\n--\n\nMap (start, end) spans found "
    "in normalised text back to the original text of original_len characters.");

}  // namespace quelt::ext
