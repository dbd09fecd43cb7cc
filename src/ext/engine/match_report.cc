// match_patterns_reporting(text, patterns): the matches of match_patterns and
// the entries whose search ran out of steps at some start position, which
// may have missed a match there. pattern_cache_stats(): the compiled-pattern
// cache's size, for tests and the stress run.
#include <vector>

#include "core/detect/patterns.h"
#include "ext/args.h"
#include "ext/caller_patterns.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* match_patterns_reporting_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("match_patterns_reporting", {{"text"}, {"patterns"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    std::vector<CallerPattern> entries;
    if (!to_caller_patterns(a[1], entries)) return nullptr;
    Result<MatchReport> report = [&] {
      GilRelease unlocked;
      return match_patterns_reporting(text, entries);
    }();
    if (!report) return raise_error(report.error());
    Ref matches(py_entity_list(report->matches));
    if (!matches) return nullptr;
    Ref limited(PyList_New(static_cast<Py_ssize_t>(report->limited.size())));
    if (!limited) return nullptr;
    for (size_t i = 0; i < report->limited.size(); ++i) {
      PyObject* n = PyLong_FromSize_t(report->limited[i]);
      if (n == nullptr) return nullptr;
      PyList_SetItem(limited.get(), static_cast<Py_ssize_t>(i), n);
    }
    return PyTuple_Pack(2, matches.get(), limited.get());
  });
}

PyObject* pattern_cache_stats_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("pattern_cache_stats", {});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    PatternCacheStats st = pattern_cache_stats();
    return Py_BuildValue("(nnn)", static_cast<Py_ssize_t>(st.entries), static_cast<Py_ssize_t>(st.bytes),
                         static_cast<Py_ssize_t>(kPatternCacheBytes));
  });
}

}  // namespace

PyMethodDef kMatchPatternsReporting = fastcall_method(
    "match_patterns_reporting", match_patterns_reporting_impl,
    "match_patterns_reporting(text, patterns)\n--\n\nAs _core.match_patterns, returning "
    "(matches, limited): limited lists the indices of the pattern entries whose search ran "
    "out of steps at some start position and so may have missed a match there.");

PyMethodDef kPatternCacheStats = fastcall_method(
    "pattern_cache_stats", pattern_cache_stats_impl,
    "pattern_cache_stats()\n--\n\nReturn (entries, bytes, bound) of the compiled-pattern cache.");

}  // namespace quelt::ext
