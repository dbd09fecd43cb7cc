// ShakeRng class (not yet built: instances cannot be created).
#include "ext/shake_rng.h"

#include "ext/bindings.h"

namespace quelt::ext {
namespace {

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("ShakeRng(seed)\n--\n\nDeterministic SHAKE-256 random stream.")},
    {0, nullptr},
};

PyType_Spec spec = {"quelt_redact._core.ShakeRng", static_cast<int>(sizeof(PyObject)), 0,
                    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};

}  // namespace

PyObject* shake_rng_type() {
  static PyObject* type = nullptr;  // created once, kept for the process
  if (type == nullptr) type = PyType_FromSpec(&spec);
  return type;
}

PyObject* new_shake_rng(std::string_view) {
  PyErr_SetString(PyExc_NotImplementedError, "ShakeRng is not built yet");
  return nullptr;
}

}  // namespace quelt::ext
