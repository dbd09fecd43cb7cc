// summarize_sent and check_answer: the restore safety check against input
// that is kept only as a summary (a conversation resumed from a key file).
#include <string>
#include <vector>

#include "core/restore/restore_safety.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* summarize_sent_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("summarize_sent", {{"redacted"}, {"key"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view redacted;
    std::vector<std::pair<std::string, std::string>> key;
    if (!named("redacted", to_text(a[0], redacted)) || !named("key", to_text_map(a[1], key))) return nullptr;
    Result<SentSummary> r = [&] {
      GilRelease unlocked;
      return summarize_sent(redacted, key);
    }();
    if (!r) return raise_error(r.error());
    Ref counts(PyDict_New());
    if (!counts) return nullptr;
    for (const auto& [rep, n] : r->counts) {
      Ref k(py_str(rep));
      Ref v(py_int(static_cast<uint64_t>(n)));
      if (!k || !v || PyDict_SetItem(counts.get(), k.get(), v.get()) < 0) return nullptr;
    }
    return py_tuple_steal({counts.release(), py_int(static_cast<uint64_t>(r->reserved_values))});
  });
}

bool to_counts(PyObject* o, SentSummary& out) {
  if (!PyDict_Check(o)) return type_error("dict", o);
  PyObject *k, *v;
  Py_ssize_t pos = 0;
  while (PyDict_Next(o, &pos, &k, &v)) {
    std::string rep;
    uint64_t n = 0;
    if (!to_text(k, rep) || !to_u64(v, n)) return false;
    out.counts[std::move(rep)] += static_cast<size_t>(n);
  }
  return true;
}

PyObject* check_answer_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("check_answer", {{"redacted"}, {"answer"}, {"key"}},
                               {{"earlier_counts", kNoneIsAbsent}, {"earlier_reserved", kNoneIsAbsent}});
    Args<5> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view redacted, answer;
    std::vector<std::pair<std::string, std::string>> key;
    SentSummary earlier;
    uint64_t reserved = 0;
    if (!named("redacted", to_text(a[0], redacted)) || !named("answer", to_text(a[1], answer)) ||
        !named("key", to_text_map(a[2], key)) ||
        (a[3] != nullptr && !named("earlier_counts", to_counts(a[3], earlier))) ||
        (a[4] != nullptr && !named("earlier_reserved", to_u64(a[4], reserved)))) {
      return nullptr;
    }
    earlier.reserved_values = static_cast<size_t>(reserved);
    Result<std::vector<std::string>> r = [&] {
      GilRelease unlocked;
      return check_restore_safety(redacted, answer, key, &earlier);
    }();
    if (!r) return raise_error(r.error());
    return py_str_list(*r);
  });
}

}  // namespace

PyMethodDef kSummarizeSent = fastcall_method("summarize_sent", summarize_sent_impl,
    "summarize_sent(redacted, key)\n--\n\nWhat the answer check needs of redacted input: "
    "(occurrences per replacement, reserved-range values found).");
PyMethodDef kCheckAnswer = fastcall_method("check_answer", check_answer_impl,
    "check_answer(redacted, answer, key, *, earlier_counts=None, earlier_reserved=None)\n--\n\n"
    "The restore safety check of answer against redacted plus summarized earlier input.");

}  // namespace quelt::ext
