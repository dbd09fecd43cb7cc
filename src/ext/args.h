// The shared argument matcher: every function and constructor of the module
// describes its parameters once and matches its arguments through here.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "ext/py.h"

namespace quelt::ext {

// One parameter. kNoneIsAbsent parameters (default None) treat an explicit
// None as "not given"; kDefaulted ones (with some other default) pass None on
// to their converter, which refuses it unless None is a valid value there.
struct Param {
  enum Kind { kRequired, kDefaulted, kNoneIsAbsent };
  const char* name;
  Kind kind = kRequired;
};
inline constexpr Param::Kind kDefaulted = Param::kDefaulted;
inline constexpr Param::Kind kNoneIsAbsent = Param::kNoneIsAbsent;

// The parameters of one callable: positional-or-keyword, then keyword-only.
// Immutable after construction except for the lazily interned names, built
// under the GIL. Example:
//   static const Signature sig("restore", {{"text"}, {"key"}, {"aliases", kNoneIsAbsent}});
class Signature {
 public:
  Signature(const char* func, std::initializer_list<Param> positional,
          std::initializer_list<Param> keyword_only = {});

  size_t size() const { return names_.size(); }
  const char* func() const { return func_; }
  const char* name(size_t i) const { return names_[i]; }

  // Matches a vectorcall argument array against the parameters. On success
  // out[i] holds a borrowed reference for parameter i, or nullptr when it was
  // not given (or given as None for a kNoneIsAbsent parameter). On failure raises
  // TypeError in the interpreter's wording and returns false. `out` must hold size() slots.
  bool match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;

  // The same for an argument tuple and keyword dictionary (class constructors).
  bool match_tuple(PyObject* args, PyObject* kwargs, PyObject** out) const;

 private:
  bool intern() const;
  Py_ssize_t find(PyObject* key) const;
  bool finish(PyObject** out) const;

  const char* func_;
  std::vector<const char*> names_;
  std::vector<Param::Kind> kinds_;
  size_t positional_;
  mutable std::vector<PyObject*> interned_;  // lives for the process
};

// Fixed-size argument slots for one call.
template <size_t N>
struct Args {
  PyObject* v[N] = {};
  PyObject* operator[](size_t i) const { return v[i]; }
};

}  // namespace quelt::ext
