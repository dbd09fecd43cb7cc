// The custom fakers of replace and of the engine: each fake calls the
// registered callable with the original and a fresh ShakeRng seeded with the
// attempt's seed. The interpreter lock is taken for each call, so the
// factory also serves a caller that released it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/redact/replace.h"
#include "ext/py.h"

namespace quelt::ext {

class PyFakerFactory final : public FakerFactory {
 public:
  // make_rng builds the ShakeRng handed to each call (new reference, or
  // nullptr with an exception set); each module builds _core's class its own way.
  using RngMaker = PyObject* (*)(std::string_view seed);
  explicit PyFakerFactory(RngMaker make_rng) : make_rng_(make_rng) {}
  PyFakerFactory(const PyFakerFactory&) = delete;
  PyFakerFactory& operator=(const PyFakerFactory&) = delete;
  ~PyFakerFactory() override;

  // Registers callable for type (a new reference is kept). Lock held.
  void add(std::string type, PyObject* callable);
  bool empty() const { return fakers_.empty(); }

  // An exception that must not be turned into a message (KeyboardInterrupt,
  // SystemExit and the like); the binding re-raises it after the call.
  void restore_stashed();
  bool has_stashed() const { return static_cast<bool>(stashed_type_); }

  Result<Fake> fake(std::string_view type, std::string_view original, const Seed& seed) override;

 private:
  Error call_failed();
  static bool read_fake(PyObject* r, Fake& out);

  RngMaker make_rng_;
  std::unordered_map<std::string, Ref> fakers_;
  Ref stashed_type_, stashed_value_, stashed_tb_;
};

// Reads a dict of type -> callable into out; false with an exception set.
bool to_custom_fakers(PyObject* o, PyFakerFactory& out);

}  // namespace quelt::ext
