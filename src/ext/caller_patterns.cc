#include "ext/caller_patterns.h"

#include <optional>
#include <string>

#include "ext/convert.h"

namespace quelt::ext {
namespace {

// Reads a required str value of one pattern dictionary: KeyError(key) when
// missing, TypeError when not a str.
bool required_text(PyObject* dict, Py_ssize_t index, const char* key, std::string& out) {
  Ref item = dict_item(dict, key);
  PyObject* v = item.get();
  if (v == nullptr) {
    if (PyErr_Occurred()) return false;
    Ref name(PyUnicode_FromString(key));
    if (name) PyErr_SetObject(PyExc_KeyError, name.get());
    return false;
  }
  if (!PyUnicode_Check(v)) {
    PyErr_Format(PyExc_TypeError, "patterns[%zd]['%s'] must be str, not %s", index, key,
                 type_name(v).c_str());
    return false;
  }
  return to_text(v, out);
}

// Reads an optional str value: anything but a str counts as absent.
bool optional_text(PyObject* dict, const char* key, std::optional<std::string>& out) {
  Ref item = dict_item(dict, key);
  PyObject* v = item.get();
  if (v == nullptr) return !PyErr_Occurred();
  if (!PyUnicode_Check(v)) return true;
  std::string s;
  if (!to_text(v, s)) return false;
  out = std::move(s);
  return true;
}

bool to_caller_pattern(PyObject* dict, Py_ssize_t index, CallerPattern& out) {
  if (!required_text(dict, index, "pattern", out.pattern)) return false;
  if (!required_text(dict, index, "type", out.type)) return false;
  // A reference of our own: the NumPy check looks up attributes, which may run Python code.
  Ref cc = dict_item(dict, "check_context");
  if (!cc && PyErr_Occurred()) return false;
  out.check_context = cc && is_bool_true(cc.get());
  return optional_text(dict, "group", out.group) && optional_text(dict, "validator", out.validator);
}

}  // namespace

// The sequence and element checks come first, then the dictionaries are read in order.
bool to_caller_patterns(PyObject* o, std::vector<CallerPattern>& out) {
  std::vector<Ref> dicts;
  bool shape_ok = to_list(o, dicts, [](PyObject* item, Ref& d) {
    if (!PyDict_Check(item)) return type_error("a dict for each pattern", item);
    Py_INCREF(item);
    d = Ref(item);
    return true;
  });
  if (!named("patterns", shape_ok)) return false;
  out.resize(dicts.size());
  for (size_t i = 0; i < dicts.size(); ++i) {
    if (!to_caller_pattern(dicts[i].get(), static_cast<Py_ssize_t>(i), out[i])) return false;
  }
  return true;
}

}  // namespace quelt::ext
