// repeat_values(text, entities): every other occurrence of the values found.
#include <utility>
#include <vector>

#include "core/detect/repeated_values.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* repeat_values_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("repeat_values", {{"text"}, {"entities"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    std::vector<Entity> entities;
    if (!named("text", to_text(a[0], text)) || !named("entities", to_entity_list(a[1], entities))) {
      return nullptr;
    }
    {
      GilRelease unlocked;
      entities = add_repeated_values(text, std::move(entities));
    }
    return py_entity_list(entities);
  });
}

}  // namespace

PyMethodDef kRepeatValues = fastcall_method("repeat_values", repeat_values_impl,
    "repeat_values(text, entities)\n--\n\nThe entities plus one of the same type for every other "
    "whole-token occurrence of their values (four characters or more, self-references "
    "excepted) that no entity covers, sorted by start.");

}  // namespace quelt::ext
