#include "core/fake/pseudonym.h"

#include <algorithm>

namespace quelt {
namespace {

constexpr int kCollisionsBeforeWidening = 1000;

}  // namespace

Result<PseudonymGenerator> PseudonymGenerator::create(std::string prefix, uint32_t code_lo,
                                                      uint32_t code_hi,
                                                      std::optional<uint64_t> seed,
                                                      const KeyEntries* existing_key,
                                                      NumberSourceFactory& sources) {
  if (code_lo > code_hi) {
    return Error::value("code_range low bound " + std::to_string(code_lo) +
                        " exceeds high bound " + std::to_string(code_hi));
  }
  Result<std::unique_ptr<NumberSource>> source = sources.create(seed);
  if (!source) return source.error();
  PseudonymGenerator gen(std::move(prefix), code_lo, code_hi, seed.has_value(),
                         std::move(*source));
  if (existing_key != nullptr) {
    std::string lead = gen.prefix_ + "-";
    gen.codes_.reserve(existing_key->size());
    gen.used_.reserve(existing_key->size());
    for (const auto& [code, value] : *existing_key) {
      if (code.compare(0, lead.size(), lead) != 0) continue;
      gen.codes_[value] = code;
      gen.used_.insert(code);
    }
  }
  return gen;
}

Result<uint32_t> PseudonymGenerator::draw() {
  if (seeded_) return source_->randint(code_lo_, code_hi_);
  // The range size is taken in 64 bits so that the full 32-bit range does not wrap to 0.
  uint64_t n = static_cast<uint64_t>(code_hi_) - code_lo_ + 1;
  Result<uint32_t> r = source_->randbelow(n);
  if (!r) return r;
  return static_cast<uint32_t>(*r + code_lo_);
}

std::string PseudonymGenerator::format(uint32_t number) const {
  // "%05u" by hand: codes are formatted for every draw, colliding ones included.
  char digits[16];
  int len = 0;
  for (uint32_t n = number; n != 0 || len < 5; n /= 10) digits[len++] = static_cast<char>('0' + n % 10);
  std::reverse(digits, digits + len);
  std::string code;
  code.reserve(prefix_.size() + 1 + static_cast<size_t>(len));
  code += prefix_;
  code += '-';
  code.append(digits, static_cast<size_t>(len));
  return code;
}

bool PseudonymGenerator::widen() {
  // Zero would stay zero under x10, and the top saturates instead of wrapping.
  uint32_t wider = code_hi_ == 0 ? 10 : code_hi_ > UINT32_MAX / 10 ? UINT32_MAX : code_hi_ * 10;
  if (wider == code_hi_) return false;
  code_hi_ = wider;
  return true;
}

bool PseudonymGenerator::range_exhausted(const std::unordered_set<std::string>* also_taken) const {
  uint64_t size = static_cast<uint64_t>(code_hi_) - code_lo_ + 1;
  uint64_t taken = used_.size() + (also_taken != nullptr ? also_taken->size() : 0);
  if (size > taken) return false;  // some number is certainly free
  for (uint64_t n = code_lo_; n <= code_hi_; ++n) {
    std::string code = format(static_cast<uint32_t>(n));
    if (!used_.contains(code) && (also_taken == nullptr || !also_taken->contains(code))) return false;
  }
  return true;
}

Result<std::string> PseudonymGenerator::get(std::string_view entity,
                                            const std::unordered_set<std::string>* also_taken) {
  std::string key(entity);
  if (auto it = codes_.find(key); it != codes_.end()) return it->second;
  int attempts = 0;
  for (;;) {
    Result<uint32_t> number = draw();
    if (!number) return number.error();
    std::string code = format(*number);
    bool taken = used_.contains(code) || (also_taken != nullptr && also_taken->contains(code));
    if (!taken) {
      used_.insert(code);
      codes_.emplace(std::move(key), code);
      return code;
    }
    if (++attempts < kCollisionsBeforeWidening) continue;
    attempts = 0;
    if (widen()) continue;
    // At the top of the 32-bit range: fail only once every number is really taken.
    if (range_exhausted(also_taken)) {
      return Error::value("pseudonym code range exhausted: every number from " +
                          std::to_string(code_lo_) + " to " + std::to_string(code_hi_) +
                          " is taken");
    }
  }
}

}  // namespace quelt
