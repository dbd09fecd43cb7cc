// Bindings of the package's detection: table choice, the product tables,
// one table's scan with its rules, and the repetition of found values.
#include <string>
#include <utility>
#include <vector>

#include "core/detect/product_tables.h"
#include "core/detect/repeated_values.h"
#include "core/detect/table_choice.h"
#include "core/detect/table_scan.h"
#include "ext/args.h"
#include "ext/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

bool set_str(PyObject* d, const char* key, std::string_view value) {
  Ref v(py_str(value));
  return v && PyDict_SetItemString(d, key, v.get()) == 0;
}

// One record as a fresh dictionary, keyed as builtin_patterns keys it.
PyObject* py_record(const PatternData& p) {
  Ref d(PyDict_New());
  if (!d || !set_str(d.get(), "type", p.type_) || !set_str(d.get(), "label", p.label) ||
      !set_str(d.get(), "pattern", p.pattern) || !set_str(d.get(), "description", p.description)) {
    return nullptr;
  }
  if (p.check_context && PyDict_SetItemString(d.get(), "check_context", Py_True) < 0) return nullptr;
  if (p.group && !set_str(d.get(), "group", *p.group)) return nullptr;
  if (p.validator && !set_str(d.get(), "validator", *p.validator)) return nullptr;
  return d.release();
}

PyObject* choose_tables_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec("choose_tables", {{"text"}});
    Args<1> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    return py_str_list(choose_tables(text));
  });
}

PyObject* detection_table_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec("detection_table", {{"key"}});
    Args<1> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view key;
    if (!named("key", to_text(a[0], key))) return nullptr;
    auto table = product_table(key);
    if (!table.ok()) return raise_error(table.error());
    return py_list(*table, py_record);
  });
}

PyObject* scan_table_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec("scan_table", {{"text"}, {"key"}}, {{"builtin", kOpt}});
    Args<3> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text, key;
    bool builtin = false;
    if (!named("text", to_text(a[0], text)) || !named("key", to_text(a[1], key))) return nullptr;
    if (a[2] != nullptr && !named("builtin", to_bool(a[2], builtin))) return nullptr;
    auto found = scan_table(text, key, builtin ? TableSet::kBuiltin : TableSet::kProduct);
    if (!found.ok()) return raise_error(found.error());
    return py_entity_list(*found);
  });
}

PyObject* repeat_values_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec("repeat_values", {{"text"}, {"entities"}});
    Args<2> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    std::vector<Entity> entities;
    if (!named("text", to_text(a[0], text)) || !named("entities", to_entity_list(a[1], entities))) {
      return nullptr;
    }
    return py_entity_list(add_repeated_values(text, std::move(entities)));
  });
}

}  // namespace

PyMethodDef kChooseTables = {"choose_tables", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(choose_tables_impl)), METH_FASTCALL | METH_KEYWORDS,
    "choose_tables(text)\n--\n\nThe detection tables (besides \"shared\") that the evidence in text calls for."};
PyMethodDef kDetectionTable = {"detection_table", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(detection_table_impl)), METH_FASTCALL | METH_KEYWORDS,
    "detection_table(key)\n--\n\nThe pattern dictionaries of the package's detection table for key: the built-in records as amended, then the supplementary ones."};
PyMethodDef kScanTable = {"scan_table", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(scan_table_impl)), METH_FASTCALL | METH_KEYWORDS,
    "scan_table(text, key, *, builtin=False)\n--\n\nMatches of one detection table over text, token and precision rules applied; builtin=True runs exactly the built-in table."};
PyMethodDef kRepeatValues = {"repeat_values", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(repeat_values_impl)), METH_FASTCALL | METH_KEYWORDS,
    "repeat_values(text, entities)\n--\n\nThe entities plus every other whole-token occurrence of their values that no entity covers, sorted by start."};

}  // namespace quelt::ext
