// PseudonymGenerator: the Python class over the core generator.
#include <new>
#include <optional>
#include <string>

#include "ext/args.h"
#include "ext/convert.h"
#include "ext/core/bindings.h"
#include "ext/core/python_number_sources.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

struct PyPseudonymGenerator {
  PyObject_HEAD
  PseudonymGenerator* gen;  // owned
  bool in_use;              // set while get() runs
};

PyPseudonymGenerator* generator_of(PyObject* o) { return reinterpret_cast<PyPseudonymGenerator*>(o); }

bool to_code_range(PyObject* o, uint32_t& lo, uint32_t& hi) {
  if (!PyTuple_Check(o)) return type_error("tuple", o);
  Py_ssize_t n = PyTuple_Size(o);
  if (n < 0) return false;
  if (n != 2) {
    PyErr_Format(PyExc_ValueError, "code_range must be a tuple of 2 integers, got %zd elements", n);
    return false;
  }
  return to_u32(PyTuple_GetItem(o, 0), lo) && to_u32(PyTuple_GetItem(o, 1), hi);
}

PyObject* pg_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("PseudonymGenerator", {},
                              {{"prefix", kDefaulted}, {"code_range", kDefaulted}, {"seed", kNoneIsAbsent},
                               {"existing_key", kNoneIsAbsent}});
    Args<4> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    std::string prefix = "P";
    uint32_t lo = 1, hi = 99999;
    std::optional<uint64_t> seed;
    std::optional<KeyEntries> existing;
    if (a[0] != nullptr && !named("prefix", to_text(a[0], prefix))) return nullptr;
    if (a[1] != nullptr && !named("code_range", to_code_range(a[1], lo, hi))) return nullptr;
    if (a[2] != nullptr) {
      uint64_t s = 0;
      if (!named("seed", to_u64(a[2], s))) return nullptr;
      seed = s;
    }
    if (a[3] != nullptr) {
      existing.emplace();
      if (!named("existing_key", to_text_map(a[3], *existing))) return nullptr;
    }
    Result<PseudonymGenerator> gen = PseudonymGenerator::create(
        std::move(prefix), lo, hi, seed, existing ? &*existing : nullptr, python_number_sources());
    if (!gen) return raise_error(gen.error());
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
    PyObject* self = alloc(tp, 0);
    if (self == nullptr) return nullptr;
    generator_of(self)->gen = new PseudonymGenerator(std::move(*gen));
    generator_of(self)->in_use = false;
    return self;
  });
}

void pg_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  delete generator_of(self)->gen;
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* pg_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("get", {{"entity"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view entity;
    if (!named("entity", to_text(a[0], entity))) return nullptr;
    PyPseudonymGenerator* g = generator_of(self);
    if (g->in_use) {
      PyErr_SetString(PyExc_RuntimeError, "PseudonymGenerator.get() re-entered while running");
      return nullptr;
    }
    g->in_use = true;
    Result<std::string> code = g->gen->get(entity);
    g->in_use = false;
    if (!code) return raise_error(code.error());
    return py_str(*code);
  });
}

PyMethodDef pg_methods[] = {
    fastcall_method("get", pg_get,
     "get($self, entity)\n--\n\nReturn the stable code of entity, drawing a new one when needed."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("PseudonymGenerator(*, prefix=\"P\", code_range=..., seed=None, existing_key=None)\n--\n\nStateful generator of one stable pseudonym code per entity.")},
    {Py_tp_new, reinterpret_cast<void*>(pg_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(pg_dealloc)},
    {Py_tp_methods, pg_methods},
    {0, nullptr},
};

PyType_Spec spec = {
    .name = "quelt_redact._core.PseudonymGenerator",
    .basicsize = static_cast<int>(sizeof(PyPseudonymGenerator)),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = slots,
};

}  // namespace


PyObject* pseudonym_generator_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&spec);
  return type;
}

}  // namespace quelt::ext
