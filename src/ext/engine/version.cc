// version(): the package version, compiled in from pyproject.toml.
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

#ifndef QUELT_VERSION
#error "the build defines QUELT_VERSION"
#endif

namespace quelt::ext {
namespace {

PyObject* version_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("version", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    return py_str(QUELT_VERSION);
  });
}

}  // namespace

PyMethodDef kVersion = fastcall_method("version", version_impl,
    "version()\n--\n\nThe version of the package these modules were built from.");

}  // namespace quelt::ext
