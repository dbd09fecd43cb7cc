// The module definition of quelt_redact._engine: the product's native code
// beside the fixed _core surface, over the same core library, argument
// matcher and converters. Its execution slot imports quelt_redact._core and
// takes PatternMatch, InternalError and UniqueFakeError from it, so that both
// modules hand out and raise the same classes.
//
// Adding a binding:
//   1. a file src/ext/engine/<concept>.cc that defines, in namespace
//      quelt::ext, `PyMethodDef kName = fastcall_method("name", name_impl, doc);`
//      (convert with ext/convert.h, match with a Signature from ext/args.h,
//      wrap the body in guarded() from ext/errors.h, raise core failures with
//      raise_error; release the GIL around pure core work);
//   2. one line in entries.inc: QUELT_ENGINE_FUNCTION(name, kName);
//   3. its signature in src/quelt_redact/_engine.pyi (no docstring there:
//      help() shows the module's own, and a test keeps the stub in step).
// The build picks up every .cc file of this folder.
#include "ext/errors.h"
#include "ext/module_entries.h"
#include "ext/shared_types.h"

namespace quelt::ext {

#define QUELT_ENGINE_FUNCTION(py_name, method) extern PyMethodDef method;
#define QUELT_ENGINE_CLASS(py_name, factory) PyObject* factory();
#include "ext/engine/entries.inc"
#undef QUELT_ENGINE_FUNCTION
#undef QUELT_ENGINE_CLASS

namespace {

const ModuleEntry kEntries[] = {
#define QUELT_ENGINE_FUNCTION(py_name, method) {.name = #py_name, .def = &method},
#define QUELT_ENGINE_CLASS(py_name, factory) {.name = #py_name, .type = factory},
#include "ext/engine/entries.inc"
#undef QUELT_ENGINE_FUNCTION
#undef QUELT_ENGINE_CLASS
};

int exec_module(PyObject* module) {
  return guarded_int([&]() -> int {
    if (take_shared_types_from_core() < 0) return -1;
    return add_entries(module, kEntries);
  });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModuleDef = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_engine",
    .m_doc = "Native engine of quelt_redact, over the same core library as _core.",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = kSlots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace
}  // namespace quelt::ext

PyMODINIT_FUNC PyInit__engine(void) { return PyModuleDef_Init(&quelt::ext::kModuleDef); }
