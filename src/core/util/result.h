// Result<T>: a value or a failure message. The core never lets an exception
// cross its surface; every routine that can fail returns one of these.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quelt {

struct Error {
  enum class Kind {
    kValue,         // a failure the caller caused: reaches Python as ValueError
    kNoUniqueFake,  // the unique-fake loop gave up: a ValueError of its own class
    kInternal,      // a broken invariant: reaches Python as InternalError
  };
  Kind kind = Kind::kValue;
  std::string message;
  std::string entity_type;  // kNoUniqueFake: the type no fake could be found for

  static Error value(std::string msg) { return Error{Kind::kValue, std::move(msg), {}}; }
  static Error internal(std::string msg) { return Error{Kind::kInternal, std::move(msg), {}}; }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// For routines that return nothing on success.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace quelt
