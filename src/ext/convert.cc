#include "ext/convert.h"

#include <new>
#include <string>

#include "ext/pattern_match.h"
#include "ext/shared_types.h"

namespace quelt::ext {
namespace {

// NumPy booleans come from the type's module and name, without importing NumPy.
bool is_numpy_bool(PyObject* o) {
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
  Ref mod(PyObject_GetAttrString(type, "__module__"));
  if (!mod) {
    PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(mod.get()) || PyUnicode_CompareWithASCIIString(mod.get(), "numpy") != 0) {
    return false;
  }
  Ref name(PyObject_GetAttrString(type, "__name__"));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(name.get()) && (PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
                                         PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0);
}

}  // namespace

std::string type_name(PyObject* o) {
  Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__qualname__"));
  if (name) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), &n) : nullptr;
    if (s != nullptr) return std::string(s, static_cast<size_t>(n));
  }
  PyErr_Clear();
  return "object";
}

bool type_error(const char* what, PyObject* o) {
  PyErr_Format(PyExc_TypeError, "expected %s, got %s", what, type_name(o).c_str());
  return false;
}

bool named(const char* param, bool ok) {
  if (ok || !PyErr_ExceptionMatches(PyExc_TypeError)) return ok;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  Ref cause(value);
  Ref text(cause ? PyObject_Str(cause.get()) : nullptr);
  if (!text) {
    PyErr_Clear();
    text = Ref(PyUnicode_FromString("invalid value"));
    if (!text) return false;
  }
  Ref msg(PyUnicode_FromFormat("argument '%s': %U", param, text.get()));
  if (!msg) return false;
  Ref exc(PyObject_CallFunctionObjArgs(PyExc_TypeError, msg.get(), nullptr));
  if (!exc) return false;
  if (cause) PyException_SetCause(exc.get(), cause.release());  // steals
  PyErr_SetObject(PyExc_TypeError, exc.get());
  return false;
}

bool to_text(PyObject* o, std::string_view& out) {
  if (!PyUnicode_Check(o)) return type_error("str", o);
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (s == nullptr) return false;
  out = std::string_view(s, static_cast<size_t>(n));
  return true;
}

bool to_text_once(PyObject* o, std::string_view& out, Ref& keep) {
  if (!PyUnicode_Check(o)) return type_error("str", o);
  // Texts under 4 Mi characters and ASCII ones (whose UTF-8 is their own data)
  // read as to_text does: the cached copy makes repeated calls on one text cheaper.
  constexpr Py_ssize_t kLong = 1 << 22;
  if (PyUnicode_GetLength(o) < kLong) return to_text(o, out);
  Ref ascii(PyObject_CallMethod(o, "isascii", nullptr));
  if (!ascii) return false;
  if (ascii.get() == Py_True) return to_text(o, out);
  keep = Ref(PyUnicode_AsUTF8String(o));
  if (!keep) return false;
  char* data = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_AsStringAndSize(keep.get(), &data, &n) < 0) return false;
  out = std::string_view(data, static_cast<size_t>(n));
  return true;
}

bool to_text(PyObject* o, std::string& out) {
  std::string_view v;
  if (!to_text(o, v)) return false;
  out.assign(v);
  return true;
}

bool to_u64(PyObject* o, uint64_t& out) {
  // An int is its own index: skip the new reference, which long offset maps feel.
  if (PyLong_Check(o)) {
    unsigned long long v = PyLong_AsUnsignedLongLong(o);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = v;
    return true;
  }
  Ref idx(PyNumber_Index(o));
  if (!idx) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool to_index(PyObject* o, int64_t& out) {
  long long v = PyLong_AsLongLong(o);  // calls __index__ for non-ints
  if (v == -1 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool to_u8(PyObject* o, uint8_t& out) {
  uint64_t v = 0;
  if (!to_u64(o, v)) return false;
  if (v > 255) {
    PyErr_SetString(PyExc_OverflowError, "value must be in the range 0 to 255");
    return false;
  }
  out = static_cast<uint8_t>(v);
  return true;
}

bool to_u32(PyObject* o, uint32_t& out) {
  uint64_t v = 0;
  if (!to_u64(o, v)) return false;
  if (v > UINT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "value must be in the range 0 to 4294967295");
    return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

bool to_i64(PyObject* o, int64_t& out) {
  if (!PyLong_Check(o)) return type_error("int", o);
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool to_f64(PyObject* o, double& out) {
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) return false;
  out = v;
  return true;
}

bool is_bool_true(PyObject* o) {
  if (o == Py_True) return true;
  if (o == Py_False || !is_numpy_bool(o)) return false;
  int t = PyObject_IsTrue(o);
  if (t < 0) {
    PyErr_Clear();
    return false;
  }
  return t == 1;
}

bool to_bytes(PyObject* o, std::string& out, bool allow_bytearray) {
  if (PyBytes_Check(o)) {
    char* s = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(o, &s, &n) < 0) return false;
    out.assign(s, static_cast<size_t>(n));
    return true;
  }
  if (allow_bytearray && PyByteArray_Check(o)) {
    out.assign(PyByteArray_AsString(o), static_cast<size_t>(PyByteArray_Size(o)));
    return true;
  }
  return type_error(allow_bytearray ? "bytes or bytearray" : "bytes", o);
}

bool to_bytes_view(PyObject* o, std::string_view& out) {
  if (!PyBytes_Check(o)) return type_error("bytes", o);
  char* data = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_AsStringAndSize(o, &data, &n) < 0) return false;
  out = std::string_view(data, static_cast<size_t>(n));
  return true;
}

bool to_salt_input(PyObject* o, SaltInput& out) {
  if (o == nullptr || o == Py_None) {
    out = std::monostate{};
    return true;
  }
  if (PyBytes_Check(o) || PyByteArray_Check(o)) {
    std::string bytes;
    if (!to_bytes(o, bytes, /*allow_bytearray=*/true)) return false;
    out = std::move(bytes);
    return true;
  }
  // A str or float has no __index__, so it fails here, before any core work.
  long long v = -1;
  PyObject* index = PyNumber_Index(o);
  if (index != nullptr) {
    v = PyLong_AsLongLong(index);
    Py_DECREF(index);
  }
  if (index == nullptr || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, kSaltTypeMessage);
    return false;
  }
  out = static_cast<int64_t>(v);
  return true;
}

Ref dict_item(PyObject* d, const char* key) {
  Ref name(PyUnicode_InternFromString(key));
  if (!name) return Ref();
  PyObject* v = PyDict_GetItemWithError(d, name.get());  // borrowed
  Py_XINCREF(v);
  return Ref(v);
}

bool check_list(PyObject* o) {
  if (PyUnicode_Check(o)) {
    PyErr_SetString(PyExc_TypeError, "expected a sequence, got str");
    return false;
  }
  if (!PySequence_Check(o) || PyDict_Check(o)) return type_error("a sequence", o);
  return true;
}

bool to_text_list(PyObject* o, std::vector<std::string>& out) {
  return to_list(o, out, [](PyObject* item, std::string& s) { return to_text(item, s); });
}

bool to_text_set(PyObject* o, std::vector<std::string>& out) {
  if (!PyAnySet_Check(o)) return type_error("set or frozenset", o);
  Ref it(PyObject_GetIter(o));
  if (!it) return false;
  out.clear();
  while (PyObject* raw = PyIter_Next(it.get())) {
    Ref item(raw);
    std::string s;
    if (!to_text(item.get(), s)) return false;
    out.push_back(std::move(s));
  }
  return !PyErr_Occurred();
}

bool to_text_map(PyObject* o, std::vector<std::pair<std::string, std::string>>& out) {
  if (!PyDict_Check(o)) return type_error("dict", o);
  out.clear();
  PyObject *k, *v;
  Py_ssize_t pos = 0;
  while (PyDict_Next(o, &pos, &k, &v)) {
    std::string ks, vs;
    if (!to_text(k, ks) || !to_text(v, vs)) return false;
    out.emplace_back(std::move(ks), std::move(vs));
  }
  return true;
}

bool to_text_list_map(PyObject* o,
                      std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
  if (!PyDict_Check(o)) return type_error("dict", o);
  out.clear();
  PyObject *k, *v;
  Py_ssize_t pos = 0;
  while (PyDict_Next(o, &pos, &k, &v)) {
    std::string ks;
    std::vector<std::string> vs;
    if (!to_text(k, ks) || !to_text_list(v, vs)) return false;
    out.emplace_back(std::move(ks), std::move(vs));
  }
  return true;
}

bool to_entity(PyObject* o, Entity& out) {
  PyObject* tp = shared_type(&SharedTypes::pattern_match);
  if (tp == nullptr) return false;
  if (!PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(tp))) {
    return type_error("PatternMatch", o);
  }
  out = entity_of(o);
  return true;
}

bool to_entity_list(PyObject* o, std::vector<Entity>& out) {
  return to_list(o, out, [](PyObject* item, Entity& e) { return to_entity(item, e); });
}

PyObject* py_str(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
}
PyObject* py_int(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
PyObject* py_int(int64_t v) { return PyLong_FromLongLong(v); }
PyObject* py_float(double v) { return PyFloat_FromDouble(v); }
PyObject* py_bool(bool v) { return PyBool_FromLong(v ? 1 : 0); }
PyObject* py_bytes(std::string_view s) {
  return PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}
PyObject* py_str_list(const std::vector<std::string>& v) {
  return py_list(v, [](const std::string& s) { return py_str(s); });
}
PyObject* py_entity(const Entity& e) {
  PyObject* tp = shared_type(&SharedTypes::pattern_match);
  if (tp == nullptr) return nullptr;
  auto* type = reinterpret_cast<PyTypeObject*>(tp);
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  PyObject* self = alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&entity_of(self)) Entity(e);
  return self;
}

PyObject* py_entity_list(const std::vector<Entity>& v) {
  return py_list(v, [](const Entity& e) { return py_entity(e); });
}

PyObject* py_tuple_steal(std::initializer_list<PyObject*> items) {
  bool failed = false;
  for (PyObject* o : items) failed = failed || o == nullptr;
  if (failed) {
    for (PyObject* o : items) Py_XDECREF(o);
    return nullptr;
  }
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
  if (t == nullptr) {
    for (PyObject* o : items) Py_DECREF(o);
    return nullptr;
  }
  Py_ssize_t i = 0;
  for (PyObject* o : items) PyTuple_SetItem(t, i++, o);
  return t;
}

}  // namespace quelt::ext
