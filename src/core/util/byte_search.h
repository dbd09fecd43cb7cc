// Finding the next byte of a small set in a text: the inner loop of the
// literal matchers, vectorised (SSE2) where the platform has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quelt {

class ByteSet {
 public:
  void add(unsigned char b) {
    if (member_[b]) return;
    member_[b] = true;
    if (count_ < kVectorMax) list_[count_] = b;
    ++count_;
  }
  bool contains(unsigned char b) const { return member_[b]; }

  // Offset of the first byte at or after i that is in the set and for which
  // accept(offset) holds, or text.size().
  template <class Accept>
  size_t find_if(std::string_view text, size_t i, Accept&& accept) const;

  size_t find(std::string_view text, size_t i) const {
    return find_if(text, i, [](size_t) { return true; });
  }

 private:
  static constexpr int kVectorMax = 8;  // larger sets are searched byte by byte
  bool member_[256] = {};
  unsigned char list_[kVectorMax] = {};
  int count_ = 0;
};

template <class Accept>
size_t ByteSet::find_if(std::string_view text, size_t i, Accept&& accept) const {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  if (count_ == 0) return n;
#if defined(__SSE2__)
  if (count_ <= kVectorMax) {
    __m128i wanted[kVectorMax];
    for (int k = 0; k < count_; ++k) wanted[k] = _mm_set1_epi8(static_cast<char>(list_[k]));
    for (; i + 16 <= n; i += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
      for (int k = 1; k < count_; ++k) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[k]));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      while (mask != 0) {
        size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
        if (accept(at)) return at;
        mask &= mask - 1;
      }
    }
  }
#endif
  for (; i < n; ++i) {
    if (member_[s[i]] && accept(i)) return i;
  }
  return n;
}

}  // namespace quelt
