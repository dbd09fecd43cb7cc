// drop_allowed and merge_denied: the allow and deny lists' rules over
// detected entities, for the pipeline's detection stage.
#include <string>
#include <unordered_set>
#include <vector>

#include "core/detect/term_rules.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* drop_allowed_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("drop_allowed", {{"entities"}, {"allowed"}, {"values"}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::vector<Entity> entities, allowed;
    std::vector<std::string> values;
    if (!named("entities", to_entity_list(a[0], entities)) || !named("allowed", to_entity_list(a[1], allowed)) ||
        !named("values", to_text_set(a[2], values))) {
      return nullptr;
    }
    std::vector<Entity> kept;
    {
      GilRelease unlocked;
      std::vector<Span> spans;
      spans.reserve(allowed.size());
      for (const Entity& e : allowed) spans.emplace_back(e.start, e.end);
      std::unordered_set<std::string> value_set(values.begin(), values.end());
      kept = drop_allowed(std::move(entities), std::move(spans), value_set);
    }
    return py_entity_list(kept);
  });
}

PyObject* merge_denied_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("merge_denied", {{"text"}, {"entities"}, {"denied"}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    std::vector<Entity> entities, denied;
    if (!named("text", to_text(a[0], text)) || !named("entities", to_entity_list(a[1], entities)) ||
        !named("denied", to_entity_list(a[2], denied))) {
      return nullptr;
    }
    std::vector<Entity> merged;
    {
      GilRelease unlocked;
      merged = merge_denied(std::move(entities), std::move(denied), text);
    }
    return py_entity_list(merged);
  });
}

}  // namespace

PyMethodDef kDropAllowed = fastcall_method("drop_allowed", drop_allowed_impl,
    "drop_allowed(entities, allowed, values)\n--\n\nReturn the entities whose text is not in the "
    "set values and whose span lies inside no span of the matches allowed, in their order.");

PyMethodDef kMergeDenied = fastcall_method("merge_denied", merge_denied_impl,
    "merge_denied(text, entities, denied)\n--\n\nReturn entities and denied terms without "
    "overlaps, sorted by start, so that every denied term is replaced: a run of overlapping spans "
    "holding a denied term becomes the one entity covering the run (when no denied term does) or "
    "an entity of the first denied term's type over the whole run.");

}  // namespace quelt::ext
