// detection_table(key): the records of one of the package's detection tables.
#include "core/detect/product_tables.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

bool set_str(PyObject* d, const char* key, std::string_view value) {
  Ref v(py_str(value));
  return v && PyDict_SetItemString(d, key, v.get()) == 0;
}

// One record as a fresh dictionary, keyed as builtin_patterns keys its records.
PyObject* py_record(const BuiltinPattern& p) {
  Ref d(PyDict_New());
  if (!d || !set_str(d.get(), "type", p.type) || !set_str(d.get(), "label", p.label) ||
      !set_str(d.get(), "pattern", p.pattern) || !set_str(d.get(), "description", p.description)) {
    return nullptr;
  }
  if (p.check_context && PyDict_SetItemString(d.get(), "check_context", Py_True) < 0) return nullptr;
  if (p.group && !set_str(d.get(), "group", *p.group)) return nullptr;
  if (p.validator && !set_str(d.get(), "validator", *p.validator)) return nullptr;
  return d.release();
}

PyObject* detection_table_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("detection_table", {{"key"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view key;
    if (!named("key", to_text(a[0], key))) return nullptr;
    auto table = product_table(key);
    if (!table.ok()) return raise_error(table.error());
    return py_list(*table, py_record);
  });
}

}  // namespace

PyMethodDef kDetectionTable = fastcall_method("detection_table", detection_table_impl,
    "detection_table(key)\n--\n\nThe pattern dictionaries of the package's detection table for "
    "key: the built-in records as amended, then the supplementary ones; [] for an unknown key.");

}  // namespace quelt::ext
