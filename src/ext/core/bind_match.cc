// Binding of match_patterns: pattern dictionaries in, PatternMatch list out.
#include <string>
#include <vector>

#include "core/detect/patterns.h"
#include "ext/args.h"
#include "ext/caller_patterns.h"
#include "ext/core/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* match_patterns_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("match_patterns", {{"text"}, {"patterns"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    std::vector<CallerPattern> entries;
    if (!to_caller_patterns(a[1], entries)) return nullptr;
    auto result = match_patterns(text, entries);
    if (!result.ok()) return raise_error(result.error());
    return py_entity_list(result.value());
  });
}

}  // namespace

PyMethodDef kMatchPatterns = fastcall_method("match_patterns", match_patterns_impl,
    "match_patterns(text, patterns)\n--\n\nRun caller-given pattern dictionaries over a text and return the matches sorted by start.");

}  // namespace quelt::ext
