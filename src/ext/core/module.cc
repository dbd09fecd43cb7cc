// The module definition of quelt_redact._core and its execution slot, which
// creates the shared classes, adds the classes and functions in their fixed
// order and lists them in __all__. The exception classes are attributes
// outside __all__.
#include "ext/core/bindings.h"
#include "ext/errors.h"
#include "ext/module_entries.h"
#include "ext/shared_types.h"

namespace quelt::ext {
namespace {

const ModuleEntry kEntries[] = {
#include "ext/core/module_table.inc"
};

int exec_module(PyObject* module) {
  return guarded_int([&]() -> int {
    if (create_exception_classes() < 0 || pattern_match_type() == nullptr) return -1;
    if (add_entries(module, kEntries) < 0) return -1;
    const SharedTypes& t = shared_types();
    if (PyObject_SetAttrString(module, "InternalError", t.internal_error) < 0) return -1;
    return PyObject_SetAttrString(module, "UniqueFakeError", t.unique_fake_error);
  });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_core",
    .m_doc = "High-performance native core of quelt_redact: pure functions over the core library.",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = kSlots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace quelt::ext

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&quelt::ext::kModuleDef); }
