// PseudonymGenerator: the Python class over the core generator, and the
// number sources that draw from the interpreter's random and secrets modules.
#include "ext/pseudonym.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "ext/args.h"
#include "ext/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

// Holds the interpreter lock for one call into it, whatever the caller holds.
class GilGuard {
 public:
  GilGuard() : state_(PyGILState_Ensure()) {}
  ~GilGuard() { PyGILState_Release(state_); }
  GilGuard(const GilGuard&) = delete;
  GilGuard& operator=(const GilGuard&) = delete;

 private:
  PyGILState_STATE state_;
};

// Reads a draw result; anything but an int in 0..2^32-1 is refused.
std::optional<uint32_t> as_u32(PyObject* o) {
  if (!PyLong_Check(o)) return std::nullopt;
  unsigned long long v = PyLong_AsUnsignedLongLong(o);
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The interpreter's error is dropped: the failure travels as the internal message.
Error drop_and_fail(const char* msg) {
  PyErr_Clear();
  return Error::internal(msg);
}

class PythonNumberSource final : public NumberSource {
 public:
  explicit PythonNumberSource(PyObject* rng) : rng_(rng) {}
  ~PythonNumberSource() override {
    GilGuard gil;
    rng_ = Ref();
  }

  Result<uint32_t> randint(uint32_t lo, uint32_t hi) override {
    GilGuard gil;
    if (!rng_) return Error::internal("randint called without a seeded rng");
    Ref name(PyUnicode_InternFromString("randint"));
    Ref a(PyLong_FromUnsignedLong(lo));
    Ref b(PyLong_FromUnsignedLong(hi));
    if (!name || !a || !b) return drop_and_fail("random.Random.randint failed");
    Ref r(PyObject_CallMethodObjArgs(rng_.get(), name.get(), a.get(), b.get(), nullptr));
    if (!r) return drop_and_fail("random.Random.randint failed");
    std::optional<uint32_t> v = as_u32(r.get());
    if (!v) return Error::internal("randint result not u32");
    return *v;
  }

  Result<uint32_t> randbelow(uint64_t n) override {
    GilGuard gil;
    Ref secrets(PyImport_ImportModule("secrets"));
    if (!secrets) return drop_and_fail("import secrets failed");
    Ref arg(PyLong_FromUnsignedLongLong(n));
    Ref fn(PyObject_GetAttrString(secrets.get(), "randbelow"));
    if (!arg || !fn) return drop_and_fail("secrets.randbelow failed");
    Ref r(PyObject_CallFunctionObjArgs(fn.get(), arg.get(), nullptr));
    if (!r) return drop_and_fail("secrets.randbelow failed");
    std::optional<uint32_t> v = as_u32(r.get());
    if (!v) return Error::internal("randbelow result not u32");
    return *v;
  }

 private:
  Ref rng_;  // random.Random instance; empty for unseeded sources
};

class PythonNumberSources final : public NumberSourceFactory {
 public:
  Result<std::unique_ptr<NumberSource>> create(std::optional<uint64_t> seed) override {
    if (!seed) return std::unique_ptr<NumberSource>(std::make_unique<PythonNumberSource>(nullptr));
    GilGuard gil;
    Ref random(PyImport_ImportModule("random"));
    if (!random) return drop_and_fail("import random failed");
    Ref cls(PyObject_GetAttrString(random.get(), "Random"));
    Ref arg(PyLong_FromUnsignedLongLong(*seed));
    if (!cls || !arg) return drop_and_fail("random.Random(seed) failed");
    PyObject* rng = PyObject_CallFunctionObjArgs(cls.get(), arg.get(), nullptr);
    if (rng == nullptr) return drop_and_fail("random.Random(seed) failed");
    return std::unique_ptr<NumberSource>(std::make_unique<PythonNumberSource>(rng));
  }
};

// ---- the Python class ----

struct PyPseudonymGenerator {
  PyObject_HEAD
  PseudonymGenerator* gen;  // owned
  bool in_use;              // set while get() runs
};

PyPseudonymGenerator* self_of(PyObject* o) { return reinterpret_cast<PyPseudonymGenerator*>(o); }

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
    static const ArgSpec spec("PseudonymGenerator", {},
                              {{"prefix", kOpt}, {"code_range", kOpt}, {"seed", kNone},
                               {"existing_key", kNone}});
    Args<4> a;
    if (!spec.match_tuple(args, kwargs, a.v)) return nullptr;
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
    self_of(self)->gen = new PseudonymGenerator(std::move(*gen));
    self_of(self)->in_use = false;
    return self;
  });
}

void pg_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  delete self_of(self)->gen;
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* pg_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec("get", {{"entity"}});
    Args<1> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view entity;
    if (!named("entity", to_text(a[0], entity))) return nullptr;
    PyPseudonymGenerator* g = self_of(self);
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
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(pg_get)),
     METH_FASTCALL | METH_KEYWORDS,
     "get($self, entity)\n--\n\nReturn the stable code of entity, drawing a new one when needed."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("PseudonymGenerator(*, prefix=\"P\", code_range=..., seed=None, existing_key=None)\n--\n\nStateful generator of one stable pseudonym code per entity.")},
    {Py_tp_new, reinterpret_cast<void*>(pg_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(pg_dealloc)},
    {Py_tp_methods, pg_methods},
    {0, nullptr},
};

PyType_Spec spec = {"quelt_redact._core.PseudonymGenerator",
                    static_cast<int>(sizeof(PyPseudonymGenerator)), 0,
                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};

}  // namespace

NumberSourceFactory& python_number_sources() {
  static PythonNumberSources sources;  // stateless
  return sources;
}

PyObject* pseudonym_generator_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&spec);
  return type;
}

}  // namespace quelt::ext
