// Bindings of the replace group: the masks, label collisions and replace.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/masks.h"
#include "ext/args.h"
#include "ext/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* replace_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "replace is not built yet");
  return nullptr;
}

PyObject* mask_value_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec("mask_value",
                              {{"value"}, {"entity_type"}, {"visible_prefix"}, {"visible_suffix"}});
    Args<4> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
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
PyObject* single_value_mask(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    Args<1> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view value;
    if (!named("value", to_text(a[0], value))) return nullptr;
    return py_str(Mask(value));
  });
}

PyObject* mask_name_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const ArgSpec spec("mask_name", {{"value"}});
  return single_value_mask<mask_name>(spec, args, nargs, kwnames);
}

PyObject* mask_landline_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static const ArgSpec spec("mask_landline", {{"value"}});
  return single_value_mask<mask_landline>(spec, args, nargs, kwnames);
}

PyObject* resolve_collision_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const ArgSpec spec("resolve_collision", {{"label"}, {"used"}});
    Args<2> a;
    if (!spec.match(args, nargs, kwnames, a.v)) return nullptr;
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

PyMethodDef kReplace = {"replace", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(replace_impl)), METH_FASTCALL | METH_KEYWORDS,
    "replace(text, entities, *, salt=None, key=None, type_info, person_prefix=\"P\", org_prefix=\"O\", unified_prefix=None, keep_whitelist, custom_fakers=None)\n--\n\nReplace all entities in one pass; return the redacted text, key, aliases and a downgrade flag."};
PyMethodDef kMaskValue = {"mask_value", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mask_value_impl)), METH_FASTCALL | METH_KEYWORDS,
    "mask_value(value, entity_type, visible_prefix, visible_suffix)\n--\n\nMask the middle of a value."};
PyMethodDef kMaskName = {"mask_name", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mask_name_impl)), METH_FASTCALL | METH_KEYWORDS,
    "mask_name(value)\n--\n\nMask a Chinese name."};
PyMethodDef kMaskLandline = {"mask_landline", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mask_landline_impl)), METH_FASTCALL | METH_KEYWORDS,
    "mask_landline(value)\n--\n\nMask a landline number."};
PyMethodDef kResolveCollision = {"resolve_collision", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolve_collision_impl)), METH_FASTCALL | METH_KEYWORDS,
    "resolve_collision(label, used)\n--\n\nSuffix a label so that it is not in the used set."};

}  // namespace quelt::ext
