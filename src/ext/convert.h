// The one set of converters between Python objects and the core's plain
// values. Each to_* returns false with a Python exception set on failure;
// each py_* returns a new reference or nullptr with an exception set.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/detect/entity.h"
#include "core/fake/seed.h"
#include "ext/py.h"

namespace quelt::ext {

// Wraps a conversion of parameter `param`: when `ok` is false and the pending
// exception is a TypeError, replaces it by TypeError("argument 'param': ...")
// whose __cause__ is the original error. Returns ok.
bool named(const char* param, bool ok);

// Qualified name of o's type, for messages (never fails; "object" at worst).
std::string type_name(PyObject* o);

// Raises TypeError("expected <what>, got <type of o>") and returns false.
bool type_error(const char* what, PyObject* o);

// Text: str (or subclass) as UTF-8. The view borrows from o and is valid
// while o lives; lone surrogates raise the interpreter's UnicodeEncodeError.
bool to_text(PyObject* o, std::string_view& out);
bool to_text(PyObject* o, std::string& out);
// As to_text, for a text read once: a long non-ASCII str is encoded into
// `keep` (the view is valid while keep lives) rather than into a UTF-8 copy
// that the str would hold for the rest of its life.
bool to_text_once(PyObject* o, std::string_view& out, Ref& keep);
bool to_u64(PyObject* o, uint64_t& out);      // int or __index__; OverflowError outside 0..2^64-1
bool to_index(PyObject* o, int64_t& out);     // int or __index__; OverflowError outside int64
bool to_u8(PyObject* o, uint8_t& out);        // OverflowError outside 0..255
bool to_u32(PyObject* o, uint32_t& out);      // OverflowError outside 0..2^32-1
bool to_i64(PyObject* o, int64_t& out);       // int only; OverflowError outside int64
bool to_f64(PyObject* o, double& out);        // float or __float__/__index__
bool is_bool_true(PyObject* o);               // lenient: only True or a NumPy boolean true counts
bool to_bytes(PyObject* o, std::string& out, bool allow_bytearray = false);
// bytes (or subclass) viewed in place: valid while o lives, nothing copied.
bool to_bytes_view(PyObject* o, std::string_view& out);

// A salt argument: None or not given (nullptr) is absent; bytes/bytearray (or
// subclasses) are copied; anything else goes through the interpreter's
// integer conversion to a signed 64-bit value. Every refusal raises
// TypeError kSaltTypeMessage, discarding the interpreter's own error (an
// out-of-range int included).
inline constexpr const char* kSaltTypeMessage = "salt must be int, bytes, or None";
bool to_salt_input(PyObject* o, SaltInput& out);

// d[key] for a dict d, read exactly (no __missing__): a new reference, or an
// empty one when the key is absent (no exception) or the lookup failed
// (exception set). Callers that read leniently clear the exception.
Ref dict_item(PyObject* d, const char* key);

// List: any sequence except str (list, tuple, ...), each element converted by
// elem(PyObject* item, T& out) -> bool.
template <class T, class F>
bool to_list(PyObject* o, std::vector<T>& out, F elem);
bool check_list(PyObject* o);                 // the sequence-but-not-str test alone
bool to_text_list(PyObject* o, std::vector<std::string>& out);

// Set of strings: set or frozenset of str.
bool to_text_set(PyObject* o, std::vector<std::string>& out);

// Dictionaries of str to str, in the dict's own order.
bool to_text_map(PyObject* o, std::vector<std::pair<std::string, std::string>>& out);
// Dictionaries of str to list of str, in the dict's own order.
bool to_text_list_map(PyObject* o,
                      std::vector<std::pair<std::string, std::vector<std::string>>>& out);

// Entity from a PatternMatch instance (TypeError for anything else). The
// class is the shared one (shared_types.h).
bool to_entity(PyObject* o, Entity& out);
bool to_entity_list(PyObject* o, std::vector<Entity>& out);

// Results.
PyObject* py_str(std::string_view s);
PyObject* py_int(uint64_t v);
PyObject* py_int(int64_t v);
PyObject* py_float(double v);
PyObject* py_bool(bool v);
PyObject* py_bytes(std::string_view s);
PyObject* py_str_list(const std::vector<std::string>& v);
PyObject* py_entity(const Entity& e);  // a new PatternMatch
PyObject* py_entity_list(const std::vector<Entity>& v);
template <class Pairs>
PyObject* py_str_dict(const Pairs& pairs);         // iterable of (string, string)
template <class Pairs>
PyObject* py_str_list_dict(const Pairs& pairs);    // iterable of (string, vector<string>)
// Builds a list by calling item(element) -> new reference for each element of
// a sized range (vector, span, ...).
template <class Range, class F>
PyObject* py_list(const Range& v, F item);
// The same as a tuple, made at its size.
template <class Range, class F>
PyObject* py_tuple(const Range& v, F item);
// Builds a tuple that steals the given new references (nullptr entries fail it).
PyObject* py_tuple_steal(std::initializer_list<PyObject*> items);

// ---- template definitions ----

template <class T, class F>
bool to_list(PyObject* o, std::vector<T>& out, F elem) {
  if (!check_list(o)) return false;
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0) return false;
  out.clear();
  out.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item(PySequence_GetItem(o, i));
    if (!item) return false;
    T value{};
    if (!elem(item.get(), value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}

// A list or tuple (made by make, filled by set, which steals) of item(element) for each element.
template <class Range, class F>
PyObject* py_sequence(const Range& v, F item, PyObject* (*make)(Py_ssize_t), int (*set)(PyObject*, Py_ssize_t, PyObject*)) {
  Ref seq(make(static_cast<Py_ssize_t>(v.size())));
  if (!seq) return nullptr;
  for (size_t i = 0; i < v.size(); ++i) {
    PyObject* o = item(v[i]);
    if (o == nullptr) return nullptr;
    set(seq.get(), static_cast<Py_ssize_t>(i), o);
  }
  return seq.release();
}

template <class Range, class F>
PyObject* py_list(const Range& v, F item) {
  return py_sequence(v, item, PyList_New, PyList_SetItem);
}

template <class Range, class F>
PyObject* py_tuple(const Range& v, F item) {
  return py_sequence(v, item, PyTuple_New, PyTuple_SetItem);
}

template <class Pairs>
PyObject* py_str_dict(const Pairs& pairs) {
  Ref d(PyDict_New());
  if (!d) return nullptr;
  for (const auto& [k, v] : pairs) {
    Ref key(py_str(k));
    Ref val(py_str(v));
    if (!key || !val || PyDict_SetItem(d.get(), key.get(), val.get()) < 0) return nullptr;
  }
  return d.release();
}

template <class Pairs>
PyObject* py_str_list_dict(const Pairs& pairs) {
  Ref d(PyDict_New());
  if (!d) return nullptr;
  for (const auto& [k, v] : pairs) {
    Ref key(py_str(k));
    Ref val(py_str_list(v));
    if (!key || !val || PyDict_SetItem(d.get(), key.get(), val.get()) < 0) return nullptr;
  }
  return d.release();
}

}  // namespace quelt::ext
