#include "core/fake/mersenne.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <functional>

namespace quelt {
namespace {

constexpr int kN = 624;
constexpr int kM = 397;

}  // namespace

Mt19937::Mt19937(uint64_t seed) {
  mt_[0] = 19650218u;
  for (int i = 1; i < kN; ++i) {
    mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  }
  uint32_t key[2] = {static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
  int key_len = (seed >> 32) != 0 ? 2 : 1;
  int i = 1, j = 0;
  for (int k = kN > key_len ? kN : key_len; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<uint32_t>(j);
    ++i;
    ++j;
    if (i >= kN) {
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
    if (j >= key_len) j = 0;
  }
  for (int k = kN - 1; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
    ++i;
    if (i >= kN) {
      mt_[0] = mt_[kN - 1];
      i = 1;
    }
  }
  mt_[0] = 0x80000000u;
}

uint32_t Mt19937::next() {
  if (index_ >= kN) {
    for (int k = 0; k < kN; ++k) {
      uint32_t y = (mt_[k] & 0x80000000u) | (mt_[(k + 1) % kN] & 0x7fffffffu);
      mt_[k] = mt_[(k + kM) % kN] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
    }
    index_ = 0;
  }
  uint32_t y = mt_[index_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

uint32_t Mt19937::randint(uint32_t lo, uint32_t hi) {
  uint64_t n = static_cast<uint64_t>(hi) - lo + 1;
  int k = static_cast<int>(std::bit_width(n));
  if (k > 32) {
    // n == 2^32 needs 33 bits: the interpreter draws two words, low word first.
    for (;;) {
      uint64_t low = next();
      uint64_t high = next() >> 31;
      uint64_t r = low | (high << 32);
      if (r < n) return static_cast<uint32_t>(lo + r);
    }
  }
  for (;;) {
    uint32_t r = bits(k);
    if (r < n) return lo + r;
  }
}

namespace {

class MtSource final : public NumberSource {
 public:
  explicit MtSource(uint64_t seed, const Mt19937* resume = nullptr,
                    std::function<void(const Mt19937&)> on_end = nullptr)
      : seed_(seed), on_end_(std::move(on_end)) {
    if (resume != nullptr) mt_.emplace(*resume);
  }
  ~MtSource() override {
    if (on_end_ && mt_) on_end_(*mt_);
  }
  Result<uint32_t> randint(uint32_t lo, uint32_t hi) override {
    // Seeded on the first draw: most generators of a redaction never draw.
    if (!mt_) mt_.emplace(seed_);
    return mt_->randint(lo, hi);
  }
  Result<uint32_t> randbelow(uint64_t n) override { return random_below(n); }

  static Result<uint32_t> random_below(uint64_t n) {
    if (n == 0 || n > (uint64_t{1} << 32)) return Error::internal("randbelow range out of bounds");
    uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    for (;;) {
      uint64_t r = 0;
      ssize_t got = getrandom(&r, sizeof r, 0);
      if (got != static_cast<ssize_t>(sizeof r)) {
        if (got < 0 && errno == EINTR) continue;
        return Error::internal("the system random source failed");
      }
      if (r < limit) return static_cast<uint32_t>(r % n);
    }
  }

 private:
  uint64_t seed_;
  std::optional<Mt19937> mt_;
  std::function<void(const Mt19937&)> on_end_;
};

class OsSource final : public NumberSource {
 public:
  Result<uint32_t> randint(uint32_t, uint32_t) override {
    return Error::internal("randint called without a seeded rng");
  }
  Result<uint32_t> randbelow(uint64_t n) override { return MtSource::random_below(n); }
};

class NativeSources final : public NumberSourceFactory {
 public:
  Result<std::unique_ptr<NumberSource>> create(std::optional<uint64_t> seed) override {
    if (!seed) return std::unique_ptr<NumberSource>(std::make_unique<OsSource>());
    return std::unique_ptr<NumberSource>(std::make_unique<MtSource>(*seed));
  }
  bool creates_freely() const override { return true; }
};

}  // namespace

Result<std::unique_ptr<NumberSource>> ResumingSources::create(std::optional<uint64_t> seed) {
  if (!seed) return std::unique_ptr<NumberSource>(std::make_unique<OsSource>());
  // A seed asked for twice in one call (a prefix override) starts over and is not kept.
  if (!asked_.insert(*seed).second) {
    ambiguous_.insert(*seed);
    return std::unique_ptr<NumberSource>(std::make_unique<MtSource>(*seed));
  }
  auto it = saved_.find(*seed);
  const Mt19937* resume = it != saved_.end() ? &it->second : nullptr;
  uint64_t key = *seed;
  return std::unique_ptr<NumberSource>(std::make_unique<MtSource>(
      key, resume, [this, key](const Mt19937& state) { ended_.insert_or_assign(key, state); }));
}

void ResumingSources::commit(std::map<uint64_t, Mt19937>& into) {
  for (auto& [seed, state] : ended_) {
    if (ambiguous_.contains(seed)) {
      into.erase(seed);
    } else {
      into.insert_or_assign(seed, state);
    }
  }
}

NumberSourceFactory& native_number_sources() {
  static NativeSources* s = new NativeSources();
  return *s;
}

}  // namespace quelt
