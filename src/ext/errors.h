// The one place where core failures become Python exceptions, and the guard
// that keeps C++ exceptions from crossing into the interpreter.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "core/util/result.h"
#include "ext/py.h"

namespace quelt::ext {

// Raises the Python exception for a core failure and returns nullptr:
// ValueError for Error::Kind::kValue, UniqueFakeError (a ValueError) for
// kNoUniqueFake (its entity_type attribute names the type), InternalError
// for kInternal. The classes are the shared ones (shared_types.h).
PyObject* raise_error(const Error& e);

// Raises the internal-error exception with msg (a generic text when empty).
PyObject* raise_internal(const char* msg);

[[noreturn]] void abort_out_of_memory();

// Runs body (which returns a new reference or nullptr with an exception set),
// turning any escaping C++ exception into the internal-error exception.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    abort_out_of_memory();
  } catch (const std::exception& e) {
    return raise_internal(e.what());
  } catch (...) {
    return raise_internal(nullptr);
  }
}

// Same for slots that return int (0 / -1).
template <class F>
int guarded_int(F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc&) {
    abort_out_of_memory();
  } catch (const std::exception& e) {
    raise_internal(e.what());
    return -1;
  } catch (...) {
    raise_internal(nullptr);
    return -1;
  }
}

}  // namespace quelt::ext
