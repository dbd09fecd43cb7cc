// PatternMatch: the immutable Python face of a core Entity.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <new>
#include <string>

#include "ext/args.h"
#include "ext/convert.h"
#include "ext/core/bindings.h"
#include "ext/core/siphash.h"
#include "ext/errors.h"
#include "ext/pattern_match.h"
#include "ext/shared_types.h"

namespace quelt::ext {
namespace {

PyObject* alloc_match(PyTypeObject* tp, Entity&& e) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
  PyObject* self = alloc(tp, 0);
  if (self == nullptr) return nullptr;
  new (&entity_of(self)) Entity(std::move(e));
  return self;
}

PyObject* pm_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("PatternMatch", {{"text"}, {"type_"}, {"start"}, {"end"},
                                               {"confidence", kDefaulted}, {"layer", kDefaulted}});
    Args<6> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    Entity e;
    if (!named("text", to_text(a[0], e.text)) || !named("type_", to_text(a[1], e.type)) ||
        !named("start", to_u64(a[2], e.start)) || !named("end", to_u64(a[3], e.end))) {
      return nullptr;
    }
    if (a[4] != nullptr && !named("confidence", to_f64(a[4], e.confidence))) return nullptr;
    if (a[5] != nullptr && !named("layer", to_u8(a[5], e.layer))) return nullptr;
    return alloc_match(tp, std::move(e));
  });
}

void pm_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  entity_of(self).~Entity();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* get_text(PyObject* self, void*) { return py_str(entity_of(self).text); }
PyObject* get_type(PyObject* self, void*) { return py_str(entity_of(self).type); }
PyObject* get_start(PyObject* self, void*) { return py_int(entity_of(self).start); }
PyObject* get_end(PyObject* self, void*) { return py_int(entity_of(self).end); }
PyObject* get_confidence(PyObject* self, void*) { return py_float(entity_of(self).confidence); }
PyObject* get_layer(PyObject* self, void*) {
  return py_int(static_cast<uint64_t>(entity_of(self).layer));
}

PyGetSetDef pm_getset[] = {
    {"text", get_text, nullptr, "The matched text.", nullptr},
    {"type", get_type, nullptr, "The entity type, such as 'phone'.", nullptr},
    {"start", get_start, nullptr, "Start offset in code points, inclusive.", nullptr},
    {"end", get_end, nullptr, "End offset in code points, exclusive.", nullptr},
    {"confidence", get_confidence, nullptr, "1.0 unless a validator lowered it.", nullptr},
    {"layer", get_layer, nullptr, "Detection layer, 0 to 255.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Shortest round-tripping decimal without exponent and without a trailing ".0".
std::string format_confidence(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (std::signbit(v) && (s.empty() || s[0] != '-')) s.insert(s.begin(), '-');
  return s;
}

PyObject* pm_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const Entity& e = entity_of(self);
    std::string s = "PatternMatch(text='" + e.text + "', type='" + e.type +
                    "', start=" + std::to_string(e.start) + ", end=" + std::to_string(e.end) +
                    ", confidence=" + format_confidence(e.confidence) +
                    ", layer=" + std::to_string(static_cast<unsigned>(e.layer)) + ")";
    return py_str(s);
  });
}

void put_le64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

Py_hash_t pm_hash(PyObject* self) {
  const Entity& e = entity_of(self);
  try {
    std::string buf;
    buf.reserve(e.text.size() + e.type.size() + 18);
    buf += e.text;
    buf.push_back('\xFF');
    buf += e.type;
    buf.push_back('\xFF');
    put_le64(buf, e.start);
    put_le64(buf, e.end);
    auto h = static_cast<Py_hash_t>(siphash13(0, 0, buf));
    return h == -1 ? -2 : h;
  } catch (const std::bad_alloc&) {
    abort_out_of_memory();
  }
}

PyObject* pm_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) {
    // The interpreter's whole == protocol, so another type's __eq__ decides too.
    Ref eq(PyObject_RichCompare(self, other, Py_EQ));
    if (!eq) return nullptr;
    int truth = PyObject_IsTrue(eq.get());
    if (truth < 0) return nullptr;
    return py_bool(truth == 0);
  }
  if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
  PyObject* tp = shared_type(&SharedTypes::pattern_match);
  if (tp == nullptr) return nullptr;
  if (!PyObject_TypeCheck(other, reinterpret_cast<PyTypeObject*>(tp))) Py_RETURN_NOTIMPLEMENTED;
  const Entity& a = entity_of(self);
  const Entity& b = entity_of(other);
  return py_bool(a.text == b.text && a.type == b.type && a.start == b.start && a.end == b.end);
}

// Pickles as a call of the class with every field, so confidence and layer survive too.
PyObject* pm_reduce(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    const Entity& e = entity_of(self);
    return Py_BuildValue("(O(NNNNNN))", reinterpret_cast<PyObject*>(Py_TYPE(self)), py_str(e.text),
                         py_str(e.type), py_int(e.start), py_int(e.end), py_float(e.confidence),
                         py_int(static_cast<uint64_t>(e.layer)));
  });
}

PyMethodDef pm_methods[] = {
    {"__reduce__", pm_reduce, METH_NOARGS,
     "__reduce__($self, /)\n--\n\nThe class and its fields, for pickle."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot pm_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "PatternMatch(text, type_, start, end, confidence=1.0, layer=0)\n--\n\n"
                    "A personal-data match detected by a regular-expression pattern, wrapping the "
                    "core match record.")},
    {Py_tp_new, reinterpret_cast<void*>(pm_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(pm_dealloc)},
    {Py_tp_getset, pm_getset},
    {Py_tp_methods, pm_methods},
    {Py_tp_repr, reinterpret_cast<void*>(pm_repr)},
    {Py_tp_hash, reinterpret_cast<void*>(pm_hash)},
    {Py_tp_richcompare, reinterpret_cast<void*>(pm_richcompare)},
    {0, nullptr},
};

PyType_Spec pm_spec = {
    .name = "quelt_redact._core.PatternMatch",
    .basicsize = static_cast<int>(sizeof(PyPatternMatch)),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = pm_slots,
};

}  // namespace

PyObject* pattern_match_type() {
  PyObject*& type = shared_types().pattern_match;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&pm_spec);
  return type;
}

}  // namespace quelt::ext
