// Finding where one of a small set of one-byte or two-byte heads begins in a
// text: the inner loop of the literal matchers and the marker scan. Blocks of
// 16 bytes are compared at once (SSE2), 32 where the processor has AVX2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELT_HEADS_AVX2 1
#include <immintrin.h>
#endif

namespace quelt {

class HeadScanner {
 public:
  // A head of one byte: any occurrence of b.
  void add_byte(unsigned char b);
  // A head of two bytes: a directly followed by b (never at the last byte).
  void add_pair(unsigned char a, unsigned char b);
  bool empty() const { return n_singles_ == 0 && n_pairs_ == 0; }

  // Offset of the first head at or after i for which accept(offset) holds,
  // or text.size(). accept sees each head once, in text order, so a visitor
  // that always returns false sees them all in one pass.
  template <class Accept>
  size_t find_if(std::string_view text, size_t i, Accept&& accept) const;

  size_t find(std::string_view text, size_t i) const {
    return find_if(text, i, [](size_t) { return true; });
  }

 private:
  static constexpr int kVectorMax = 8;  // more heads than this: one byte at a time
  // kExact: the block compare tests whole pairs, every hit is a head.
  // kLeads: it tests first bytes only, hits are checked with is_head.
  enum class Mode { kNone, kExact, kLeads, kBytes };

  bool is_head(const unsigned char* s, size_t n, size_t at) const {
    unsigned char b = s[at];
    if (single_[b]) return true;
    if (!lead_[b] || at + 1 >= n) return false;
    uint32_t pair = (uint32_t{b} << 8) | s[at + 1];
    return (pair_bits_[pair >> 6] >> (pair & 63)) & 1;
  }
  void choose_mode();

  template <class Accept>
  size_t find_sse2(const unsigned char* s, size_t n, size_t& i, Accept& accept) const;
#ifdef QUELT_HEADS_AVX2
  template <class Accept>
  __attribute__((target("avx2"))) size_t find_avx2(const unsigned char* s, size_t n, size_t& i,
                                                   Accept& accept) const;
#endif

  bool single_[256] = {};
  bool lead_[256] = {};                // first byte of some pair
  std::vector<uint64_t> pair_bits_;    // bit set of the pairs, allocated with the first one
  unsigned char singles_[kVectorMax] = {};
  unsigned char firsts_[kVectorMax] = {};   // kExact: pair first bytes; kLeads: every first byte
  unsigned char seconds_[kVectorMax] = {};  // kExact: pair second bytes
  int n_singles_ = 0, n_pairs_ = 0, n_firsts_ = 0, n_seconds_ = 0;
  std::vector<unsigned char> all_singles_;
  std::vector<std::pair<unsigned char, unsigned char>> all_pairs_;
  Mode mode_ = Mode::kNone;
};

bool cpu_has_avx2();

// ---- template definitions ----

template <class Accept>
size_t HeadScanner::find_sse2(const unsigned char* s, size_t n, size_t& i, Accept& accept) const {
#if defined(__SSE2__)
  __m128i single[kVectorMax], first[kVectorMax], second[kVectorMax];
  const int ns = mode_ == Mode::kExact ? n_singles_ : 0;
  for (int k = 0; k < ns; ++k) single[k] = _mm_set1_epi8(static_cast<char>(singles_[k]));
  for (int k = 0; k < n_firsts_; ++k) first[k] = _mm_set1_epi8(static_cast<char>(firsts_[k]));
  for (int k = 0; k < n_seconds_; ++k) second[k] = _mm_set1_epi8(static_cast<char>(seconds_[k]));
  const bool exact = mode_ == Mode::kExact;
  for (; i + 17 <= n; i += 16) {
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hits = _mm_setzero_si128();
    for (int k = 0; k < ns; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(b0, single[k]));
    if (exact) {
      __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
      for (int k = 0; k < n_seconds_; ++k) {
        hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(b0, first[k]),
                                                _mm_cmpeq_epi8(b1, second[k])));
      }
    } else {
      for (int k = 0; k < n_firsts_; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(b0, first[k]));
    }
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if ((exact || is_head(s, n, at)) && accept(at)) return at;
    }
  }
#else
  (void)s, (void)accept;
#endif
  (void)n;
  return static_cast<size_t>(-1);
}

#ifdef QUELT_HEADS_AVX2
template <class Accept>
__attribute__((target("avx2"))) size_t HeadScanner::find_avx2(const unsigned char* s, size_t n,
                                                              size_t& i, Accept& accept) const {
  __m256i single[kVectorMax], first[kVectorMax], second[kVectorMax];
  const int ns = mode_ == Mode::kExact ? n_singles_ : 0;
  for (int k = 0; k < ns; ++k) single[k] = _mm256_set1_epi8(static_cast<char>(singles_[k]));
  for (int k = 0; k < n_firsts_; ++k) first[k] = _mm256_set1_epi8(static_cast<char>(firsts_[k]));
  for (int k = 0; k < n_seconds_; ++k) second[k] = _mm256_set1_epi8(static_cast<char>(seconds_[k]));
  const bool exact = mode_ == Mode::kExact;
  for (; i + 33 <= n; i += 32) {
    __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i hits = _mm256_setzero_si256();
    for (int k = 0; k < ns; ++k) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(b0, single[k]));
    if (exact) {
      __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 1));
      for (int k = 0; k < n_seconds_; ++k) {
        hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(b0, first[k]),
                                                      _mm256_cmpeq_epi8(b1, second[k])));
      }
    } else {
      for (int k = 0; k < n_firsts_; ++k) hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(b0, first[k]));
    }
    for (auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if ((exact || is_head(s, n, at)) && accept(at)) return at;
    }
  }
  return static_cast<size_t>(-1);
}
#endif

template <class Accept>
size_t HeadScanner::find_if(std::string_view text, size_t i, Accept&& accept) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (mode_ == Mode::kNone) return n;
  if (mode_ != Mode::kBytes) {
    constexpr size_t kNotFound = static_cast<size_t>(-1);
    size_t at = kNotFound;
#ifdef QUELT_HEADS_AVX2
    if (cpu_has_avx2()) at = find_avx2(s, n, i, accept);
#endif
    if (at == kNotFound) at = find_sse2(s, n, i, accept);
    if (at != kNotFound) return at;
  }
  for (; i < n; ++i) {
    if (is_head(s, n, i) && accept(i)) return i;
  }
  return n;
}

}  // namespace quelt
