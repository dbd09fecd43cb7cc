// choose_tables(text): the detection tables the evidence in a text calls for.
#include <string>
#include <vector>

#include "core/detect/table_choice.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* choose_tables_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("choose_tables", {{"text"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text;
    if (!named("text", to_text(a[0], text))) return nullptr;
    std::vector<std::string> keys;
    {
      GilRelease unlocked;
      keys = choose_tables(text);
    }
    return py_str_list(keys);
  });
}

}  // namespace

PyMethodDef kChooseTables = fastcall_method("choose_tables", choose_tables_impl,
    "choose_tables(text)\n--\n\nThe detection table keys, besides \"shared\", that the scripts, "
    "words and country codes of text call for.");

}  // namespace quelt::ext
