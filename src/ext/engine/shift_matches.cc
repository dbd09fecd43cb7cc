// shift_matches(matches, offset): matches found in a slice of a text, moved
// to offsets of the whole text.
#include <limits>
#include <vector>

#include "ext/args.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

// Moves every span by offset code points; fails when one would leave 0..2^64-1.
Status shift(std::vector<Entity>& entities, int64_t offset) {
  for (Entity& e : entities) {
    if (offset < 0) {
      uint64_t back = 0 - static_cast<uint64_t>(offset);
      if (e.start < back) return Error::value("offset moves a match before the start of the text");
      e.start -= back;
      e.end -= back;
    } else {
      uint64_t ahead = static_cast<uint64_t>(offset);
      if (e.end > std::numeric_limits<uint64_t>::max() - ahead) {
        return Error::value("offset moves a match past the largest offset");
      }
      e.start += ahead;
      e.end += ahead;
    }
  }
  return ok_status();
}

PyObject* shift_matches_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("shift_matches", {{"matches"}, {"offset"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::vector<Entity> entities;
    int64_t offset = 0;
    if (!named("matches", to_entity_list(a[0], entities)) ||
        !named("offset", to_i64(a[1], offset))) {
      return nullptr;
    }
    Status st = [&] {
      GilRelease unlocked;
      return shift(entities, offset);
    }();
    if (!st) return raise_error(st.error());
    return py_entity_list(entities);
  });
}

}  // namespace

PyMethodDef kShiftMatches = fastcall_method("shift_matches", shift_matches_impl,
    "shift_matches(matches, offset)\n--\n\nReturn new PatternMatch objects with start and end "
    "moved by offset code points (negative moves back), for matches found in a slice of a "
    "longer text. Raises ValueError when a span would move before offset 0.");

}  // namespace quelt::ext
