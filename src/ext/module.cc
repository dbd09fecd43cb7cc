// The module definition of quelt_redact._core and its execution slot, which
// adds the classes and functions in their fixed order and lists them in __all__.
#include "ext/bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

struct Entry {
  const char* name;
  PyMethodDef* def;           // a function, or
  PyObject* (*type)();        // a class
};

const Entry kEntries[] = {
#include "ext/module_table.inc"
};

int add_entry(PyObject* module, PyObject* all, PyObject* modname, const Entry& e) {
  Ref obj;
  if (e.def != nullptr) {
    obj = Ref(PyCFunction_NewEx(e.def, module, modname));
  } else {
    PyObject* type = e.type();
    if (type != nullptr) Py_INCREF(type);
    obj = Ref(type);
  }
  if (!obj) return -1;
  Ref name(PyUnicode_FromString(e.name));
  if (!name) return -1;
  if (PyList_Append(all, name.get()) < 0) return -1;
  return PyObject_SetAttr(module, name.get(), obj.get());
}

int exec_module(PyObject* module) {
  return guarded_int([&]() -> int {
    if (!PyModule_Check(module)) {
      PyErr_SetString(PyExc_TypeError, "module execution slot needs a module object");
      return -1;
    }
    Ref modname(PyObject_GetAttrString(module, "__name__"));
    if (!modname) return -1;
    Ref all(PyList_New(0));
    if (!all) return -1;
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
    for (const Entry& e : kEntries) {
      if (add_entry(module, all.get(), modname.get(), e) < 0) return -1;
    }
    return 0;
  });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "High-performance native core of quelt_redact: pure functions over the core library.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace quelt::ext

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&quelt::ext::kModuleDef); }
