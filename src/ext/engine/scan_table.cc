// scan_table(text, key): one of the package's detection tables over a text.
#include <vector>

#include "core/detect/table_scan.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* scan_table_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("scan_table", {{"text"}, {"key"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view text, key;
    if (!named("text", to_text(a[0], text)) || !named("key", to_text(a[1], key))) return nullptr;
    Result<std::vector<Entity>> found = [&] {
      GilRelease unlocked;
      return scan_table(text, key, TableSet::kProduct);
    }();
    if (!found.ok()) return raise_error(found.error());
    return py_entity_list(*found);
  });
}

}  // namespace

PyMethodDef kScanTable = fastcall_method("scan_table", scan_table_impl,
    "scan_table(text, key)\n--\n\nThe matches of the package's detection table for key over "
    "text, sorted by start, with its strict validators and the token and precision rules; "
    "[] for an unknown key.");

}  // namespace quelt::ext
