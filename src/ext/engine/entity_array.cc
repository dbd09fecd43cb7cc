// EntityArray: a redaction's entities in an EntityStore, made into
// PatternMatch objects one read at a time.
#include "ext/engine/entity_array.h"

#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {

PyObject* entity_array_type();

namespace {

struct PyEntityArray {
  PyObject_HEAD
  EntityStore* store;
};

EntityStore& store_of(PyObject* o) { return *reinterpret_cast<PyEntityArray*>(o)->store; }

PyObject* wrap(PyTypeObject* tp, EntityStore&& store) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
  PyObject* self = alloc(tp, 0);
  if (self == nullptr) return nullptr;
  reinterpret_cast<PyEntityArray*>(self)->store = new EntityStore(std::move(store));
  return self;
}

// EntityArray(kinds, texts, records): the parts that state() gives, for unpickling.
PyObject* entity_array_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("EntityArray", {{"kinds"}, {"texts"}, {"records"}});
    Args<3> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    std::vector<EntityStore::Kind> kinds;
    bool kinds_ok = to_list(a[0], kinds, [](PyObject* item, EntityStore::Kind& k) {
      if (!PyTuple_Check(item) || PyTuple_Size(item) != 3) {
        PyErr_SetString(PyExc_TypeError, "each kind must be a (type, confidence, layer) tuple");
        return false;
      }
      PyObject* conf = PyTuple_GetItem(item, 1);
      if (!PyFloat_Check(conf)) return type_error("float", conf);
      k.confidence = PyFloat_AsDouble(conf);
      return to_text(PyTuple_GetItem(item, 0), k.type) && to_u8(PyTuple_GetItem(item, 2), k.layer);
    });
    if (!named("kinds", kinds_ok)) return nullptr;
    std::vector<std::string_view> texts;
    bool texts_ok = to_list(a[1], texts, [](PyObject* item, std::string_view& t) { return to_text(item, t); });
    if (!named("texts", texts_ok)) return nullptr;
    std::string_view records;
    if (!named("records", to_bytes_view(a[2], records))) return nullptr;
    Result<EntityStore> built = EntityStore::from_parts(std::move(kinds), texts, records);
    if (!built) return raise_error(built.error());
    return wrap(tp, std::move(*built));
  });
}

void entity_array_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  delete reinterpret_cast<PyEntityArray*>(self)->store;
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

Py_ssize_t entity_array_len(PyObject* self) { return static_cast<Py_ssize_t>(store_of(self).size()); }

PyObject* entity_array_item(PyObject* self, Py_ssize_t i) {
  return guarded([&]() -> PyObject* {
    const EntityStore& s = store_of(self);
    if (i < 0 || static_cast<size_t>(i) >= s.size()) {
      PyErr_SetString(PyExc_IndexError, "entity index out of range");
      return nullptr;
    }
    return py_entity(s.at(static_cast<size_t>(i)));
  });
}

// items(start, stop): the PatternMatch objects of [start, stop), clamped to the array.
PyObject* entity_array_items(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("items", {{"start"}, {"stop"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    uint64_t start = 0, stop = 0;
    if (!named("start", to_u64(a[0], start)) || !named("stop", to_u64(a[1], stop))) return nullptr;
    const EntityStore& s = store_of(self);
    stop = std::min<uint64_t>(stop, s.size());
    start = std::min(start, stop);
    Ref list(PyList_New(static_cast<Py_ssize_t>(stop - start)));
    if (!list) return nullptr;
    for (uint64_t i = start; i < stop; ++i) {
      PyObject* m = py_entity(s.at(i));
      if (m == nullptr) return nullptr;
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i - start), m);
    }
    return list.release();
  });
}

// same(other): True when both hold equal entities in the same order.
PyObject* entity_array_same(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("same", {{"other"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    PyObject* tp = entity_array_type();
    if (tp == nullptr) return nullptr;
    if (!PyObject_TypeCheck(a[0], reinterpret_cast<PyTypeObject*>(tp))) {
      named("other", type_error("EntityArray", a[0]));
      return nullptr;
    }
    const EntityStore& x = store_of(self);
    const EntityStore& y = store_of(a[0]);
    if (x.size() != y.size()) return py_bool(false);
    for (size_t i = 0; i < x.size(); ++i) {
      if (!x.same_as(i, y, i)) return py_bool(false);
    }
    return py_bool(true);
  });
}

// state(): (kinds, texts, records), the arguments that rebuild this array.
PyObject* entity_array_state(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("state", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    const EntityStore& s = store_of(self);
    Ref kinds(py_list(s.kinds(), [](const EntityStore::Kind& k) {
      return py_tuple_steal({py_str(k.type), py_float(k.confidence), py_int(static_cast<uint64_t>(k.layer))});
    }));
    if (!kinds) return nullptr;
    Ref texts(PyList_New(static_cast<Py_ssize_t>(s.text_count())));
    if (!texts) return nullptr;
    for (size_t k = 0; k < s.text_count(); ++k) {
      PyObject* t = py_str(s.text(k));
      if (t == nullptr) return nullptr;
      PyList_SetItem(texts.get(), static_cast<Py_ssize_t>(k), t);
    }
    return py_tuple_steal({kinds.release(), texts.release(), py_bytes(s.records_bytes())});
  });
}

PyMethodDef entity_array_methods[] = {
    fastcall_method("items", entity_array_items,
                    "items($self, start, stop)\n--\n\nThe entities of [start, stop) as a list of PatternMatch."),
    fastcall_method("same", entity_array_same,
                    "same($self, other)\n--\n\nWhether other holds equal entities in the same order."),
    fastcall_method("state", entity_array_state,
                    "state($self)\n--\n\n(kinds, texts, records): EntityArray(*state) rebuilds this array."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot entity_array_slots[] = {
    {Py_tp_doc, const_cast<char*>("EntityArray(kinds, texts, records)\n--\n\nA redaction's entities held "
                                  "natively; each read makes a PatternMatch.")},
    {Py_tp_new, reinterpret_cast<void*>(entity_array_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(entity_array_dealloc)},
    {Py_tp_methods, entity_array_methods},
    {Py_sq_length, reinterpret_cast<void*>(entity_array_len)},
    {Py_sq_item, reinterpret_cast<void*>(entity_array_item)},
    {0, nullptr},
};

PyType_Spec entity_array_spec = {"quelt_redact._engine.EntityArray", static_cast<int>(sizeof(PyEntityArray)), 0,
                                 Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, entity_array_slots};

}  // namespace

PyObject* entity_array_type() {
  static PyObject* type = PyType_FromSpec(&entity_array_spec);  // created once, kept for the process
  return type;
}

PyObject* py_entity_array(EntityStore&& store) {
  PyObject* tp = entity_array_type();
  if (tp == nullptr) return nullptr;
  return wrap(reinterpret_cast<PyTypeObject*>(tp), std::move(store));
}

}  // namespace quelt::ext
