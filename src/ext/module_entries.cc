#include "ext/module_entries.h"

namespace quelt::ext {
namespace {

int add_entry(PyObject* module, PyObject* all, PyObject* modname, const ModuleEntry& e) {
  Ref obj;
  if (e.def != nullptr) {
    obj = Ref(PyCFunction_NewEx(e.def, module, modname));
  } else {
    PyObject* type = e.type();
    Py_XINCREF(type);
    obj = Ref(type);
  }
  if (!obj) return -1;
  Ref name(PyUnicode_FromString(e.name));
  if (!name) return -1;
  if (PyList_Append(all, name.get()) < 0) return -1;
  return PyObject_SetAttr(module, name.get(), obj.get());
}

}  // namespace

int add_entries(PyObject* module, std::span<const ModuleEntry> entries) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "module execution slot needs a module object");
    return -1;
  }
  Ref modname(PyObject_GetAttrString(module, "__name__"));
  if (!modname) return -1;
  Ref all(PyList_New(0));
  if (!all) return -1;
  if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  for (const ModuleEntry& e : entries) {
    if (add_entry(module, all.get(), modname.get(), e) < 0) return -1;
  }
  return 0;
}

}  // namespace quelt::ext
