// The number sources of pseudonym generators that draw from the
// interpreter's random and secrets modules.
#include "ext/core/python_number_sources.h"

#include <memory>
#include <optional>

#include "ext/py.h"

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

}  // namespace

NumberSourceFactory& python_number_sources() {
  static PythonNumberSources sources;  // stateless
  return sources;
}

}  // namespace quelt::ext
