// The module definition of quelt_redact._engine. It shares the core
// library, the converters and _core's PatternMatch and InternalError classes.
#include "ext/bindings.h"
#include "ext/engine/engine_bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

int exec_module(PyObject* module) {
  return guarded_int([&]() -> int {
    Ref core(PyImport_ImportModule("quelt_redact._core"));
    if (!core) return -1;
    Ref match(PyObject_GetAttrString(core.get(), "PatternMatch"));
    if (!match) return -1;
    adopt_pattern_match_type(match.get());
    PyObject* type = engine_type();
    if (type == nullptr) return -1;
    Py_INCREF(type);
    if (PyModule_AddObject(module, "Engine", type) < 0) {
      Py_DECREF(type);
      return -1;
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
    "_engine",
    "The redaction engine of quelt_redact: one native call per redaction.",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace quelt::ext

PyMODINIT_FUNC PyInit__engine(void) { return PyModuleDef_Init(&quelt::ext::kModuleDef); }
