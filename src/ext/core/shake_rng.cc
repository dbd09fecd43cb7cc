// ShakeRng: the Python face of the core generator, with an in-use flag that
// turns re-entrant calls (from a sequence's own __len__/__getitem__, or an
// argument's __index__) into RuntimeError instead of touching the stream.
#include "ext/core/shake_rng.h"

#include <new>
#include <string>

#include "core/fake/shake_rng.h"
#include "ext/args.h"
#include "ext/core/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

struct PyShakeRng {
  PyObject_HEAD
  ShakeRng rng;
  bool in_use;
};

PyShakeRng* rng_of(PyObject* o) { return reinterpret_cast<PyShakeRng*>(o); }

// Holds the in-use flag for one method call.
class InUse {
 public:
  explicit InUse(PyObject* self) : self_(rng_of(self)) {
    if (self_->in_use) {
      PyErr_SetString(PyExc_RuntimeError, "ShakeRng is already in use by another call");
      self_ = nullptr;
    } else {
      self_->in_use = true;
    }
  }
  ~InUse() {
    if (self_ != nullptr) self_->in_use = false;
  }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;
  bool acquired() const { return self_ != nullptr; }

 private:
  PyShakeRng* self_;
};

PyObject* alloc_rng(PyTypeObject* tp, std::string_view seed) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(tp, Py_tp_alloc));
  PyObject* self = alloc(tp, 0);
  if (self == nullptr) return nullptr;
  new (&rng_of(self)->rng) ShakeRng(seed);
  rng_of(self)->in_use = false;
  return self;
}

PyObject* rng_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("ShakeRng", {{"seed"}});
    Args<1> a;
    if (!sig.match_tuple(args, kwargs, a.v)) return nullptr;
    std::string seed;
    if (!named("seed", to_bytes(a[0], seed))) return nullptr;
    return alloc_rng(tp, seed);
  });
}

void rng_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  rng_of(self)->rng.~ShakeRng();
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
  free_fn(self);
  Py_DECREF(tp);
}

PyObject* rng_randint(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("randint", {{"a"}, {"b"}});
    Args<2> p;
    if (!sig.match(args, nargs, kwnames, p.v)) return nullptr;
    InUse guard(self);
    if (!guard.acquired()) return nullptr;
    int64_t a = 0, b = 0;
    if (!named("a", to_index(p[0], a)) || !named("b", to_index(p[1], b))) return nullptr;
    if (b < a) {
      // Checked here so that a failed call leaves the stream where it was.
      std::string msg = "randint: empty range [" + std::to_string(a) + ", " + std::to_string(b) + "]";
      PyErr_SetString(PyExc_ValueError, msg.c_str());
      return nullptr;
    }
    Result<int64_t> r = rng_of(self)->rng.randint(a, b);
    if (!r) return raise_error(r.error());
    return py_int(*r);
  });
}

PyObject* rng_choice(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("choice", {{"seq"}});
    Args<1> p;
    if (!sig.match(args, nargs, kwnames, p.v)) return nullptr;
    InUse guard(self);
    if (!guard.acquired()) return nullptr;
    Py_ssize_t n = PyObject_Size(p[0]);
    if (n < 0) return nullptr;
    if (n == 0) {
      PyErr_SetString(PyExc_IndexError, "Cannot choose from an empty sequence");
      return nullptr;
    }
    Result<size_t> i = rng_of(self)->rng.choice_index(static_cast<size_t>(n));
    if (!i) return raise_error(i.error());
    Ref index(py_int(static_cast<uint64_t>(*i)));
    if (!index) return nullptr;
    return PyObject_GetItem(p[0], index.get());
  });
}

PyMethodDef rng_methods[] = {
    fastcall_method("randint", rng_randint,
     "randint($self, a, b)\n--\n\nReturn an integer in [a, b], both ends included, drawn from "
     "the stream by rejection sampling. Raises ValueError when b < a."),
    fastcall_method("choice", rng_choice,
     "choice($self, seq)\n--\n\nReturn seq[randint(0, len(seq) - 1)]. Raises IndexError for an "
     "empty sequence."),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "ShakeRng(seed)\n--\n\nDeterministic random stream: the SHAKE-256 output of "
                    "the seed bytes, read without gaps by randint and choice, so that the same "
                    "seed gives the same draws on every machine.")},
    {Py_tp_new, reinterpret_cast<void*>(rng_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(rng_dealloc)},
    {Py_tp_methods, rng_methods},
    {0, nullptr},
};

PyType_Spec spec = {
    .name = "quelt_redact._core.ShakeRng",
    .basicsize = static_cast<int>(sizeof(PyShakeRng)),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = slots,
};

}  // namespace

PyObject* shake_rng_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&spec);
  return type;
}

PyObject* new_shake_rng(std::string_view seed) {
  return guarded([&]() -> PyObject* {
    PyObject* tp = shake_rng_type();
    if (tp == nullptr) return nullptr;
    return alloc_rng(reinterpret_cast<PyTypeObject*>(tp), seed);
  });
}

}  // namespace quelt::ext
