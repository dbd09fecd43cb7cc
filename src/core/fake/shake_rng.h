// ShakeRng: the deterministic random source of every realistic fake. The
// bytes handed out by all draws, in order, are exactly SHAKE-256(seed); the
// integer rule of randint is fixed, since changing it changes every fake.
// A generator is owned by one user and never shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/hashes.h"
#include "core/util/result.h"

namespace quelt {

class ShakeRng {
 public:
  // Any seed length is accepted (the system passes the 32-byte seed).
  explicit ShakeRng(std::string_view seed);

  // Uniform value in [a, b] by rejection: k = bytes of (b - a) (at least 1),
  // read k big-endian bytes until x < 256^k - 256^k mod n, return a + x mod n.
  // Fails (kInternal) "randint: empty range [a, b]" when b < a, reading nothing.
  Result<int64_t> randint(int64_t a, int64_t b);

  // randint(0, len - 1); fails (kInternal) "choice from empty sequence" for 0.
  Result<size_t> choice_index(size_t len);

  // n draws of randint(0, 9) as ASCII digits, first draw first.
  std::string digits(size_t n);

 private:
  // Unchecked draw for a <= b.
  int64_t draw(int64_t a, int64_t b);
  Shake256 stream_;
};

}  // namespace quelt
