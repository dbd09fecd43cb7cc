// Pseudonym generator: one stable code such as "P-00042" per entity text,
// never handing a code out twice. Numbers come from an outside NumberSource
// (the binding implements it over the interpreter's random and secrets
// modules), so seeded codes are exactly what that source draws.
// A generator is mutated by every new code: one user at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/util/result.h"

namespace quelt {

// A key in entry order: (replacement, original) pairs.
using KeyEntries = std::vector<std::pair<std::string, std::string>>;

// Draws the numbers of one generator. Failures are Error::internal.
class NumberSource {
 public:
  virtual ~NumberSource() = default;
  // Seeded draw: a number in [lo, hi] (the interpreter's Random.randint).
  virtual Result<uint32_t> randint(uint32_t lo, uint32_t hi) = 0;
  // Unseeded draw: a number in [0, n) (the interpreter's secrets.randbelow).
  virtual Result<uint32_t> randbelow(uint64_t n) = 0;
};

// Creates the source of a new generator: seeded when seed is given.
class NumberSourceFactory {
 public:
  virtual ~NumberSourceFactory() = default;
  virtual Result<std::unique_ptr<NumberSource>> create(std::optional<uint64_t> seed) = 0;
  // True when create cannot fail and leaves no trace in the factory, so that
  // a caller may put off creating a source until it draws from one.
  virtual bool creates_freely() const { return false; }
};

class PseudonymGenerator {
 public:
  // Fails with Error::value when code_lo > code_hi, or with the source
  // factory's failure. Codes of existing_key that start with prefix + "-"
  // (a byte test) map their value and are never handed out again; other
  // entries are ignored. existing_key may be null. Both existing_key and
  // sources are used during create alone: the generator owns the one
  // NumberSource it draws from and keeps no reference to either.
  static Result<PseudonymGenerator> create(std::string prefix, uint32_t code_lo, uint32_t code_hi,
                                           std::optional<uint64_t> seed,
                                           const KeyEntries* existing_key,
                                           NumberSourceFactory& sources);

  // The code of entity: the one it already has, else a newly drawn one
  // ("{prefix}-{:05}"). A draw that hits a code in also_taken (when given)
  // counts as a collision, like one of this generator's own codes. After
  // 1000 consecutive collisions the high bound widens: x10, from 0 to 10,
  // and at most to 2^32-1, so codes then lie above the range first given.
  // Fails with Error::value once every number up to 2^32-1 is taken, or
  // with the source's failure (Error::internal).
  Result<std::string> get(std::string_view entity,
                          const std::unordered_set<std::string>* also_taken = nullptr);

 private:
  PseudonymGenerator(std::string prefix, uint32_t lo, uint32_t hi, bool seeded,
                     std::unique_ptr<NumberSource> source)
      : prefix_(std::move(prefix)), code_lo_(lo), code_hi_(hi), seeded_(seeded),
        source_(std::move(source)) {}

  Result<uint32_t> draw();
  // Raises the high bound; false when it is already 2^32-1.
  bool widen();
  // True when every number of the range is in used_ or also_taken.
  bool range_exhausted(const std::unordered_set<std::string>* also_taken) const;
  std::string format(uint32_t number) const;

  std::string prefix_;
  uint32_t code_lo_;
  uint32_t code_hi_;
  bool seeded_;
  std::unique_ptr<NumberSource> source_;
  std::unordered_map<std::string, std::string> codes_;  // entity -> code
  std::unordered_set<std::string> used_;                // every code handed out or imported
};

}  // namespace quelt
