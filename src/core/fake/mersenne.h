// Native number sources for pseudonym generators: a Mersenne Twister seeded
// and drawn exactly as the interpreter's random.Random(seed).randint, so
// codes come out the same without calling into the interpreter, and the
// operating system's randomness for unseeded draws.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <optional>

#include "core/fake/pseudonym.h"

namespace quelt {

// MT19937 with the interpreter's seeding of a non-negative integer (its
// 32-bit words, least significant first, through init_by_array).
class Mt19937 {
 public:
  explicit Mt19937(uint64_t seed);
  uint32_t next();
  // getrandbits(k) for 1 <= k <= 32.
  uint32_t bits(int k) { return next() >> (32 - k); }
  // randint(lo, hi): rejection sampling on bit_length(hi - lo + 1) bits.
  uint32_t randint(uint32_t lo, uint32_t hi);

 private:
  std::array<uint32_t, 624> mt_{};
  int index_ = 624;
};

// Stateless and thread-safe: each generator gets its own source.
NumberSourceFactory& native_number_sources();

// Native sources that resume each seed's generator where an earlier call left
// it, instead of drawing again from the seed: a generator of the same seed
// would replay those draws and skip the codes they gave, so resuming gives the
// same codes without the replay. One per call; not for sharing.
class ResumingSources final : public NumberSourceFactory {
 public:
  explicit ResumingSources(const std::map<uint64_t, Mt19937>& saved) : saved_(saved) {}
  Result<std::unique_ptr<NumberSource>> create(std::optional<uint64_t> seed) override;
  // Writes the states the call's sources ended in (after they are gone) into `into`.
  void commit(std::map<uint64_t, Mt19937>& into);

 private:
  const std::map<uint64_t, Mt19937>& saved_;
  std::set<uint64_t> asked_, ambiguous_;
  std::map<uint64_t, Mt19937> ended_;
};

}  // namespace quelt
