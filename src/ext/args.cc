#include "ext/args.h"

#include <cstring>

namespace quelt::ext {

Signature::Signature(const char* func, std::initializer_list<Param> positional,
                 std::initializer_list<Param> keyword_only)
    : func_(func), positional_(positional.size()) {
  for (const Param& p : positional) {
    names_.push_back(p.name);
    kinds_.push_back(p.kind);
  }
  for (const Param& p : keyword_only) {
    names_.push_back(p.name);
    kinds_.push_back(p.kind);
  }
}

bool Signature::intern() const {
  if (interned_.size() == names_.size()) return true;
  std::vector<PyObject*> v;
  for (const char* n : names_) {
    PyObject* s = PyUnicode_InternFromString(n);
    if (s == nullptr) {
      for (PyObject* o : v) Py_DECREF(o);
      return false;
    }
    v.push_back(s);
  }
  interned_ = std::move(v);
  return true;
}

Py_ssize_t Signature::find(PyObject* key) const {
  for (size_t i = 0; i < interned_.size(); ++i) {
    if (interned_[i] == key) return static_cast<Py_ssize_t>(i);
  }
  for (size_t i = 0; i < interned_.size(); ++i) {
    int eq = PyObject_RichCompareBool(interned_[i], key, Py_EQ);
    if (eq < 0) {
      PyErr_Clear();
      continue;
    }
    if (eq) return static_cast<Py_ssize_t>(i);
  }
  return -1;
}

static bool too_many(const char* func, size_t max, Py_ssize_t given) {
  if (max == 0) {
    PyErr_Format(PyExc_TypeError, "%s() takes no positional arguments", func);
  } else {
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zu positional argument%s (%zd given)", func,
                 max, max == 1 ? "" : "s", given);
  }
  return false;
}

static bool place_keyword(const Signature& sig, Py_ssize_t idx, PyObject* key, PyObject* value,
                          PyObject** out) {
  if (idx < 0) {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.func(), key);
    return false;
  }
  if (out[idx] != nullptr) {
    PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zd)",
                 sig.func(), sig.name(static_cast<size_t>(idx)), idx + 1);
    return false;
  }
  out[idx] = value;
  return true;
}

bool Signature::finish(PyObject** out) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (out[i] == Py_None && kinds_[i] == Param::kNoneIsAbsent) out[i] = nullptr;
    if (out[i] == nullptr && kinds_[i] == Param::kRequired) {
      if (i < positional_) {
        PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", func_,
                     names_[i], i + 1);
      } else {
        PyErr_Format(PyExc_TypeError, "%s() missing required keyword-only argument '%s'", func_,
                     names_[i]);
      }
      return false;
    }
  }
  return true;
}

bool Signature::match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    PyObject** out) const {
  if (!intern()) return false;
  for (size_t i = 0; i < names_.size(); ++i) out[i] = nullptr;
  if (nargs < 0) nargs = PY_SSIZE_T_MAX & nargs;  // strip PY_VECTORCALL_ARGUMENTS_OFFSET
  if (static_cast<size_t>(nargs) > positional_) return too_many(func_, positional_, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames != nullptr) {
    Py_ssize_t nkw = PyTuple_Size(kwnames);
    if (nkw < 0) return false;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GetItem(kwnames, k);
      if (key == nullptr) return false;
      if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "keywords must be strings");
        return false;
      }
      if (!place_keyword(*this, find(key), key, args[nargs + k], out)) return false;
    }
  }
  return finish(out);
}

bool Signature::match_tuple(PyObject* args, PyObject* kwargs, PyObject** out) const {
  if (!intern()) return false;
  for (size_t i = 0; i < names_.size(); ++i) out[i] = nullptr;
  Py_ssize_t nargs = args == nullptr ? 0 : PyTuple_Size(args);
  if (nargs < 0) return false;
  if (static_cast<size_t>(nargs) > positional_) return too_many(func_, positional_, nargs);
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GetItem(args, i);
  if (kwargs != nullptr) {
    PyObject* key;
    PyObject* value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "keywords must be strings");
        return false;
      }
      if (!place_keyword(*this, find(key), key, value, out)) return false;
    }
  }
  return finish(out);
}

}  // namespace quelt::ext
