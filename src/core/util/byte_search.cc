#include "core/util/byte_search.h"

#include <algorithm>

namespace quelt {

void HeadScanner::add_byte(unsigned char b) {
  if (single_[b]) return;
  single_[b] = true;
  all_singles_.push_back(b);
  choose_mode();
}

void HeadScanner::add_pair(unsigned char a, unsigned char b) {
  if (pair_bits_.empty()) pair_bits_.assign(65536 / 64, 0);
  uint32_t pair = (uint32_t{a} << 8) | b;
  uint64_t bit = uint64_t{1} << (pair & 63);
  if (pair_bits_[pair >> 6] & bit) return;
  pair_bits_[pair >> 6] |= bit;
  lead_[a] = true;
  all_pairs_.emplace_back(a, b);
  choose_mode();
}

void HeadScanner::choose_mode() {
  n_singles_ = static_cast<int>(all_singles_.size());
  n_pairs_ = static_cast<int>(all_pairs_.size());
  n_firsts_ = n_seconds_ = 0;
  if (n_singles_ == 0 && n_pairs_ == 0) {
    mode_ = Mode::kNone;
    return;
  }
  // Whole pairs when few enough, which rules out common lead bytes (E2, E5 in
  // CJK text) at once; else their first bytes, checked one hit at a time.
  if (n_singles_ <= kVectorMax && n_pairs_ <= kVectorMax) {
    mode_ = Mode::kExact;
    std::copy(all_singles_.begin(), all_singles_.end(), singles_);
    for (const auto& [a, b] : all_pairs_) {
      firsts_[n_firsts_++] = a;
      seconds_[n_seconds_++] = b;
    }
    return;
  }
  std::vector<unsigned char> heads(all_singles_);
  for (const auto& p : all_pairs_) heads.push_back(p.first);
  std::sort(heads.begin(), heads.end());
  heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
  if (heads.size() > static_cast<size_t>(kVectorMax)) {
    mode_ = Mode::kBytes;
    return;
  }
  mode_ = Mode::kLeads;
  for (unsigned char h : heads) firsts_[n_firsts_++] = h;
}

bool cpu_has_avx2() {
#ifdef QUELT_HEADS_AVX2
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
#else
  return false;
#endif
}

}  // namespace quelt
