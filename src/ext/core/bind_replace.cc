// Bindings of the replace group: the masks, label collisions and replace.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/redact/masks.h"
#include "core/redact/replace.h"
#include "ext/args.h"
#include "ext/core/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"
#include "ext/faker_factory.h"
#include "ext/core/python_number_sources.h"
#include "ext/core/shake_rng.h"

namespace quelt::ext {
namespace {

// ---- replace ----

// d[key], or empty when missing; any error of the lookup is swallowed
// (lenient reading).
Ref lookup(PyObject* d, const char* key) {
  Ref v = dict_item(d, key);
  if (!v) PyErr_Clear();
  return v;
}

std::optional<std::string> lenient_text(PyObject* d, const char* key) {
  Ref v = lookup(d, key);
  if (!v || !PyUnicode_Check(v.get())) return std::nullopt;
  std::string out;
  if (!to_text(v.get(), out)) {
    PyErr_Clear();
    return std::nullopt;
  }
  return out;
}

uint64_t lenient_count(PyObject* d, const char* key) {
  Ref v = lookup(d, key);
  uint64_t out = 0;
  if (!v || !to_u64(v.get(), out)) {
    PyErr_Clear();
    return 0;
  }
  return out;
}

bool lenient_flag(PyObject* d, const char* key) {
  Ref v = lookup(d, key);
  return v && v.get() == Py_True;
}

// One type_info entry; a field of the wrong kind counts as missing.
TypeInfo read_type_info(PyObject* d) {
  TypeInfo t;
  if (auto v = lenient_text(d, "strategy")) t.strategy = std::move(*v);
  if (auto v = lenient_text(d, "default_strategy")) t.default_strategy = std::move(*v);
  if (auto v = lenient_text(d, "prefix")) t.prefix = std::move(*v);
  if (auto v = lenient_text(d, "default_category_label")) t.default_category_label = std::move(*v);
  t.replacement = lenient_text(d, "replacement");
  t.label = lenient_text(d, "label");
  if (auto v = lenient_text(d, "faker_name")) {
    t.faker = FakerChoice::kBuiltin;
    t.faker_name = std::move(*v);
  } else if (lenient_flag(d, "custom_faker")) {
    t.faker = FakerChoice::kCustom;
  }
  t.visible_prefix = lenient_count(d, "visible_prefix");
  t.visible_suffix = lenient_count(d, "visible_suffix");
  t.prefix_overridden = lenient_flag(d, "prefix_overridden");
  return t;
}

bool to_type_info_map(PyObject* o, std::unordered_map<std::string, TypeInfo>& out) {
  // A snapshot of the items: reading an entry may run Python code (key comparisons).
  Ref items(PyDict_Items(o));
  if (!items) return false;
  Py_ssize_t n = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GetItem(items.get(), i);
    PyObject* k = PyTuple_GetItem(item, 0);
    PyObject* v = PyTuple_GetItem(item, 1);
    std::string name;
    if (!named("type_info", to_text(k, name))) return false;
    // This message stands alone, without the "argument 'type_info': " prefix.
    if (!PyDict_Check(v)) {
      PyErr_Format(PyExc_TypeError, "type_info['%U'] must be a dict", k);
      return false;
    }
    out.insert_or_assign(std::move(name), read_type_info(v));
  }
  return true;
}

bool to_whitelist(PyObject* o, std::unordered_set<std::string>& out) {
  std::vector<std::string> items;
  if (!to_text_set(o, items)) return false;
  out.insert(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return true;
}

PyObject* replace_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig(
        "replace", {{"text"}, {"entities"}},
        {{"salt", kNoneIsAbsent}, {"key", kNoneIsAbsent}, {"type_info"}, {"person_prefix", kDefaulted},
         {"org_prefix", kDefaulted}, {"unified_prefix", kNoneIsAbsent}, {"keep_whitelist"},
         {"custom_fakers", kNoneIsAbsent}});
    Args<10> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    ReplaceRequest req;
    PyFakerFactory factory(new_shake_rng);
    if (!named("text", to_text(a[0], req.text)) || !named("entities", check_list(a[1]))) {
      return nullptr;
    }
    if (a[3] != nullptr) {
      req.key.emplace();
      if (!named("key", to_text_map(a[3], *req.key))) return nullptr;
    }
    if (!PyDict_Check(a[4])) {
      named("type_info", type_error("dict", a[4]));
      return nullptr;
    }
    if ((a[5] != nullptr && !named("person_prefix", to_text(a[5], req.person_prefix))) ||
        (a[6] != nullptr && !named("org_prefix", to_text(a[6], req.org_prefix)))) {
      return nullptr;
    }
    if (a[7] != nullptr) {
      req.unified_prefix.emplace();
      if (!named("unified_prefix", to_text(a[7], *req.unified_prefix))) return nullptr;
    }
    if (!named("keep_whitelist", to_whitelist(a[8], req.keep_whitelist))) return nullptr;
    if (a[9] != nullptr && !PyDict_Check(a[9])) {
      named("custom_fakers", type_error("dict", a[9]));
      return nullptr;
    }
    if (!to_salt_input(a[2], req.salt)) return nullptr;
    if (!named("entities", to_entity_list(a[1], req.entities)) ||
        !to_type_info_map(a[4], req.type_info)) {
      return nullptr;
    }
    if (a[9] != nullptr && !named("custom_fakers", to_custom_fakers(a[9], factory))) {
      return nullptr;
    }
    if (!factory.empty()) req.faker_factory = &factory;

    Result<ReplaceResult> r = replace(req, python_number_sources());
    if (factory.has_stashed()) {
      factory.restore_stashed();
      return nullptr;
    }
    if (!r) return raise_error(r.error());
    return py_tuple_steal({py_str(r->redacted), py_str_dict(r->key),
                           py_str_list_dict(r->aliases), py_bool(r->keep_downgraded)});
  });
}

PyObject* mask_value_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("mask_value",
                              {{"value"}, {"entity_type"}, {"visible_prefix"}, {"visible_suffix"}});
    Args<4> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view value, type;
    uint64_t prefix = 0, suffix = 0;
    if (!named("value", to_text(a[0], value)) || !named("entity_type", to_text(a[1], type)) ||
        !named("visible_prefix", to_u64(a[2], prefix)) ||
        !named("visible_suffix", to_u64(a[3], suffix))) {
      return nullptr;
    }
    return py_str(mask_value(value, type, prefix, suffix));
  });
}

// mask_name and mask_landline share one shape: a single str in, a str out.
template <std::string (*Mask)(std::string_view)>
PyObject* single_value_mask(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view value;
    if (!named("value", to_text(a[0], value))) return nullptr;
    return py_str(Mask(value));
  });
}

PyObject* mask_name_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Signature sig("mask_name", {{"value"}});
  return single_value_mask<mask_name>(sig, args, nargs, kwnames);
}

PyObject* mask_landline_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static const Signature sig("mask_landline", {{"value"}});
  return single_value_mask<mask_landline>(sig, args, nargs, kwnames);
}

PyObject* resolve_collision_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("resolve_collision", {{"label"}, {"used"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view label;
    std::vector<std::string> used_list;
    if (!named("label", to_text(a[0], label)) || !named("used", to_text_set(a[1], used_list))) {
      return nullptr;
    }
    std::unordered_set<std::string> used(std::make_move_iterator(used_list.begin()),
                                         std::make_move_iterator(used_list.end()));
    Result<std::string> r = resolve_collision(label, used);
    if (!r) return raise_error(r.error());
    return py_str(*r);
  });
}

}  // namespace

PyMethodDef kReplace = fastcall_method("replace", replace_impl,
    "replace(text, entities, *, salt=None, key=None, type_info, person_prefix=\"P\", org_prefix=\"O\", unified_prefix=None, keep_whitelist, custom_fakers=None)\n--\n\nThe single-pass replace orchestrator: substitutes every entity span and returns (redacted, key, aliases, keep_downgraded).");
PyMethodDef kMaskValue = fastcall_method("mask_value", mask_value_impl,
    "mask_value(value, entity_type, visible_prefix, visible_suffix)\n--\n\nMask the middle of a value.");
PyMethodDef kMaskName = fastcall_method("mask_name", mask_name_impl,
    "mask_name(value)\n--\n\nMask a Chinese name.");
PyMethodDef kMaskLandline = fastcall_method("mask_landline", mask_landline_impl,
    "mask_landline(value)\n--\n\nMask a landline number.");
PyMethodDef kResolveCollision = fastcall_method("resolve_collision", resolve_collision_impl,
    "resolve_collision(label, used)\n--\n\nSuffix a label so that it is not in the used set.");

}  // namespace quelt::ext
