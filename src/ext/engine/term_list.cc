// TermList: a deny list compiled once, then found in any number of texts in
// one pass each, whatever the number of terms.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/term_list.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

struct PyTermList {
  PyObject_HEAD
  quelt::TermList* list;  // owned; immutable, so find needs no lock
};

PyTermList* list_of(PyObject* o) { return reinterpret_cast<PyTermList*>(o); }

PyObject* list_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("TermList", {{"terms"}, {"types"}});
    Args<2> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    std::vector<std::string> terms, types;
    if (!named("terms", to_text_list(a[0], terms)) || !named("types", to_text_list(a[1], types))) {
      return nullptr;
    }
    if (terms.size() != types.size()) {
      PyErr_SetString(PyExc_ValueError, "terms and types must have the same length: one type per term");
      return nullptr;
    }
    quelt::TermList* built = nullptr;
    {
      GilRelease unlocked;
      std::vector<std::string_view> term_views(terms.begin(), terms.end());
      std::vector<std::string_view> type_views(types.begin(), types.end());
      built = new quelt::TermList(term_views, type_views);
    }
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
    PyObject* self = alloc(tp, 0);
    if (self == nullptr) {
      delete built;
      return nullptr;
    }
    list_of(self)->list = built;
    return self;
  });
}

void list_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  delete list_of(self)->list;
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* list_find(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("find", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    std::vector<Entity> found;
    {
      GilRelease unlocked;
      found = list_of(self)->list->find(text);
    }
    return py_entity_list(found);
  });
}

Py_ssize_t list_len(PyObject* self) { return static_cast<Py_ssize_t>(list_of(self)->list->size()); }

PyMethodDef list_methods[] = {
    fastcall_method("find", list_find,
     "find($self, text)\n--\n\nReturn the terms found in text as PatternMatch objects (the "
     "term's type, code-point offsets, confidence 1.0), in text order and without overlaps: the "
     "leftmost occurrence wins, then the longest term. A term that begins or ends with an ASCII "
     "letter or digit matches only where no ASCII letter or digit adjoins it on that side."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "TermList(terms, types)\n--\n\nA list of exact terms, each reported as an "
                    "entity of the type at the same position in types, found in one pass over a "
                    "text whatever the number of terms. Immutable; safe to share between threads.")},
    {Py_tp_new, reinterpret_cast<void*>(list_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(list_dealloc)},
    {Py_tp_methods, list_methods},
    {Py_sq_length, reinterpret_cast<void*>(list_len)},
    {0, nullptr},
};

PyType_Spec spec = {
    .name = "quelt_redact._engine.TermList",
    .basicsize = static_cast<int>(sizeof(PyTermList)),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = slots,
};

}  // namespace

PyObject* term_list_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&spec);
  return type;
}

}  // namespace quelt::ext
