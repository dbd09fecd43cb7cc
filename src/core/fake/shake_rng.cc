#include "core/fake/shake_rng.h"

#include <bit>

namespace quelt {

ShakeRng::ShakeRng(std::string_view seed) { stream_.absorb(seed); }

int64_t ShakeRng::draw(int64_t a, int64_t b) {
  using u128 = unsigned __int128;
  const uint64_t span = static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
  const u128 n = u128{span} + 1;  // 2^64 for the full range
  int bits = 64 - std::countl_zero(span);
  size_t k = bits == 0 ? 1 : static_cast<size_t>((bits + 7) / 8);
  const u128 room = u128{1} << (8 * k);
  const u128 limit = room - room % n;
  for (;;) {
    uint8_t buf[8];
    stream_.squeeze(buf, k);
    u128 x = 0;
    for (size_t i = 0; i < k; ++i) x = (x << 8) | buf[i];
    // Rejected bytes stay consumed, so every value of [a, b] is equally likely.
    if (x < limit) return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(x % n));
  }
}

Result<int64_t> ShakeRng::randint(int64_t a, int64_t b) {
  if (b < a) {
    return Error::internal("randint: empty range [" + std::to_string(a) + ", " +
                           std::to_string(b) + "]");
  }
  return draw(a, b);
}

Result<size_t> ShakeRng::choice_index(size_t len) {
  if (len == 0) return Error::internal("choice from empty sequence");
  return static_cast<size_t>(draw(0, static_cast<int64_t>(len - 1)));
}

std::string ShakeRng::digits(size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + draw(0, 9)));
  return out;
}

}  // namespace quelt
