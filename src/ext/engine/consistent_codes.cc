// consistent_codes(values, types, prefixes, salt): the "consistent" strategy's
// code for each (value, type, prefix), all in one call.
#include <string>
#include <vector>

#include "core/fake/consistent_code.h"
#include "core/fake/seed.h"
#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* consistent_codes_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("consistent_codes",
                               {{"values"}, {"types"}, {"prefixes"}, {"salt"}});
    Args<4> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::vector<std::string> values, types, prefixes;
    SaltInput salt_input;
    if (!named("values", to_text_list(a[0], values)) ||
        !named("types", to_text_list(a[1], types)) ||
        !named("prefixes", to_text_list(a[2], prefixes)) || !to_salt_input(a[3], salt_input)) {
      return nullptr;
    }
    if (types.size() != values.size() || prefixes.size() != values.size()) {
      PyErr_SetString(PyExc_ValueError, "values, types and prefixes must have the same length");
      return nullptr;
    }
    std::vector<std::string> codes;
    Result<std::string> salt = [&] {
      GilRelease unlocked;
      Result<std::string> resolved = resolve_salt(salt_input);
      if (!resolved) return resolved;
      codes.reserve(values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        codes.push_back(consistent_code(values[i], types[i], prefixes[i], resolved.value()));
      }
      return resolved;
    }();
    if (!salt) return raise_error(salt.error());
    return py_str_list(codes);
  });
}

}  // namespace

PyMethodDef kConsistentCodes = fastcall_method("consistent_codes", consistent_codes_impl,
    "consistent_codes(values, types, prefixes, salt)\n--\n\nThe code of each value under the "
    "\"consistent\" strategy: prefix, \"-\" and 16 Crockford base32 characters of "
    "HMAC-SHA256(salt, \"consistent\\0{type}\\0{value}\"), so the same salt, type and value give "
    "the same code in every process. The lists run in parallel; salt is an int or bytes.");

}  // namespace quelt::ext
