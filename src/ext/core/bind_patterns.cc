// Bindings of the patterns group: the built-in tables and the entity merger.
#include <utility>
#include <vector>

#include "core/detect/builtin_patterns.h"
#include "core/detect/merger.h"
#include "ext/args.h"
#include "ext/core/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

bool set_str(PyObject* d, const char* key, std::string_view value) {
  Ref v(py_str(value));
  return v && PyDict_SetItemString(d, key, v.get()) == 0;
}

// One record as a fresh dictionary; optional keys only when the record sets them.
PyObject* py_pattern_dict(const BuiltinPattern& p) {
  Ref d(PyDict_New());
  if (!d || !set_str(d.get(), "type", p.type) || !set_str(d.get(), "label", p.label) ||
      !set_str(d.get(), "pattern", p.pattern) ||
      !set_str(d.get(), "description", p.description)) {
    return nullptr;
  }
  if (p.check_context && PyDict_SetItemString(d.get(), "check_context", Py_True) < 0) {
    return nullptr;
  }
  if (p.group && !set_str(d.get(), "group", *p.group)) return nullptr;
  if (p.validator && !set_str(d.get(), "validator", *p.validator)) return nullptr;
  return d.release();
}

PyObject* builtin_patterns_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("builtin_patterns", {{"lang"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view lang;
    if (!named("lang", to_text(a[0], lang))) return nullptr;
    auto table = builtin_table(lang);
    if (!table.ok()) return raise_error(table.error());
    return py_list(*table, py_pattern_dict);
  });
}

PyObject* merge_entities_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("merge_entities", {{"entities"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::vector<Entity> entities;
    if (!named("entities", to_entity_list(a[0], entities))) return nullptr;
    return py_entity_list(merge_entities(std::move(entities)));
  });
}

}  // namespace

PyMethodDef kBuiltinPatterns = fastcall_method("builtin_patterns", builtin_patterns_impl,
    "builtin_patterns(lang)\n--\n\nReturn the built-in pattern dictionaries of one language; the core is the single source of truth.");
PyMethodDef kMergeEntities = fastcall_method("merge_entities", merge_entities_impl,
    "merge_entities(entities)\n--\n\nRemove overlapping spans: the longer wins; at equal length the higher confidence wins.");

}  // namespace quelt::ext
