#include "ext/faker_factory.h"

#include <string>

#include "ext/convert.h"

namespace quelt::ext {
namespace {

// "TypeName: text" of an exception object.
std::string describe(PyObject* exc) {
  std::string out = type_name(exc);
  Ref text(PyObject_Str(exc));
  std::string_view s;
  if (text && to_text(text.get(), s)) {
    out += ": ";
    out += s;
  } else {
    PyErr_Clear();
  }
  return out;
}

// Takes the pending exception and describes it.
std::string take_error() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t(type), v(value), b(tb);
  return v ? describe(v.get()) : "Exception: unknown error";
}

const char kFakerShape[] = "faker_reserved must return (str, list[str]): ";

}  // namespace

PyFakerFactory::~PyFakerFactory() {
  // The references may be dropped on a thread that released the lock.
  PyGILState_STATE g = PyGILState_Ensure();
  fakers_.clear();
  stashed_type_ = Ref();
  stashed_value_ = Ref();
  stashed_tb_ = Ref();
  PyGILState_Release(g);
}

void PyFakerFactory::add(std::string type, PyObject* callable) {
  Py_INCREF(callable);
  fakers_.insert_or_assign(std::move(type), Ref(callable));
}

void PyFakerFactory::restore_stashed() {
  PyErr_Restore(stashed_type_.release(), stashed_value_.release(), stashed_tb_.release());
}

Result<Fake> PyFakerFactory::fake(std::string_view type, std::string_view original, const Seed& seed) {
  PyGILState_STATE g = PyGILState_Ensure();
  Result<Fake> out = [&]() -> Result<Fake> {
    auto it = fakers_.find(std::string(type));
    if (it == fakers_.end()) {
      return Error::value("no custom faker registered for type '" + std::string(type) + "'");
    }
    Ref rng(make_rng_(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size())));
    if (!rng) return Error::internal(take_error());
    Ref value(py_str(original));
    if (!value) return Error::internal(take_error());
    // fakers_ holds its own references, so the callable outlives edits of the caller's dict
    Ref r(PyObject_CallFunctionObjArgs(it->second.get(), value.get(), rng.get(), nullptr));
    if (!r) return call_failed();
    Fake f;
    if (!read_fake(r.get(), f)) return Error::value(kFakerShape + take_error());
    return f;
  }();
  PyGILState_Release(g);
  return out;
}

Error PyFakerFactory::call_failed() {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) {
    PyObject *t, *v, *b;
    PyErr_Fetch(&t, &v, &b);
    stashed_type_ = Ref(t);
    stashed_value_ = Ref(v);
    stashed_tb_ = Ref(b);
    return Error::value("custom faker interrupted");
  }
  return Error::value(take_error());
}

bool PyFakerFactory::read_fake(PyObject* r, Fake& out) {
  if (!PyTuple_Check(r)) return type_error("tuple", r);
  if (PyTuple_Size(r) != 2) {
    PyErr_Format(PyExc_ValueError, "expected a tuple of 2 elements, got %zd", PyTuple_Size(r));
    return false;
  }
  return to_text(PyTuple_GetItem(r, 0), out.fake) && to_text_list(PyTuple_GetItem(r, 1), out.aliases);
}

bool to_custom_fakers(PyObject* o, PyFakerFactory& out) {
  if (!PyDict_Check(o)) return type_error("dict", o);
  PyObject *k, *v;
  Py_ssize_t pos = 0;
  while (PyDict_Next(o, &pos, &k, &v)) {
    std::string type;
    if (!to_text(k, type)) return false;
    out.add(std::move(type), v);
  }
  return true;
}

}  // namespace quelt::ext
