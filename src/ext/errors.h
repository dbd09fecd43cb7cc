// The one place where core failures become Python exceptions, and the guard
// that keeps C++ exceptions from crossing into the interpreter.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "core/util/result.h"
#include "ext/py.h"

namespace quelt::ext {

// The internal-error exception type (derived directly from BaseException),
// created on first use; borrowed reference, or nullptr with an exception set.
PyObject* internal_error_type();
// A second module of the package uses the first one's class instead of its own.
void adopt_internal_error_type(PyObject* type);

// Raises the Python exception for a core failure and returns nullptr:
// ValueError for Error::Kind::kValue, the internal-error exception otherwise.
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
