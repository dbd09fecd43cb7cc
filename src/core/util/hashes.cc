#include "core/util/hashes.h"

#include <cstring>
#include <string>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(QUELT_PORTABLE_SHA256)
#define QUELT_SHA_NI 1
#define QUELT_KECCAK_BMI 1  // a portable build leaves both run-time choices out
#include <immintrin.h>
#endif

namespace quelt {
namespace {

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotl64(uint64_t x, int n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); }

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// Byte i of the state in the FIPS 202 byte order (lanes little-endian).
inline uint8_t state_byte(const uint64_t* st, size_t i) {
  return static_cast<uint8_t>(st[i / 8] >> (8 * (i % 8)));
}
inline void xor_state_byte(uint64_t* st, size_t i, uint8_t b) {
  st[i / 8] ^= static_cast<uint64_t>(b) << (8 * (i % 8));
}

// One round with the working variables named in place (d and h are the ones
// it changes), so that eight rounds in a row shift no values; Ch and Maj in
// their fewer-operation forms.
inline void sha256_round(uint32_t a, uint32_t b, uint32_t c, uint32_t& d, uint32_t e, uint32_t f,
                         uint32_t g, uint32_t& h, uint32_t kw) {
  uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
  uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (c & (a ^ b)));
  d += t1;
  h = t1 + t2;
}

void compress_portable(uint32_t* h_, const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{p[4 * i]} << 24) | (uint32_t{p[4 * i + 1]} << 16) |
           (uint32_t{p[4 * i + 2]} << 8) | uint32_t{p[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
  for (int i = 0; i < 64; i += 8) {
    sha256_round(a, b, c, d, e, f, g, h, kK[i] + w[i]);
    sha256_round(h, a, b, c, d, e, f, g, kK[i + 1] + w[i + 1]);
    sha256_round(g, h, a, b, c, d, e, f, kK[i + 2] + w[i + 2]);
    sha256_round(f, g, h, a, b, c, d, e, kK[i + 3] + w[i + 3]);
    sha256_round(e, f, g, h, a, b, c, d, kK[i + 4] + w[i + 4]);
    sha256_round(d, e, f, g, h, a, b, c, kK[i + 5] + w[i + 5]);
    sha256_round(c, d, e, f, g, h, a, b, kK[i + 6] + w[i + 6]);
    sha256_round(b, c, d, e, f, g, h, a, kK[i + 7] + w[i + 7]);
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}


#ifdef QUELT_SHA_NI
// The same compression with the x86 SHA extensions; chosen at run time when
// the processor has them. Digests are identical either way.
__attribute__((target("sha,sse4.1"))) void compress_sha_ni(uint32_t* state, const uint8_t* p) {
  const __m128i kByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                   // CDAB
  state1 = _mm_shuffle_epi32(state1, 0x1B);             // EFGH
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);     // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);          // CDGH
  const __m128i abef_save = state0;
  const __m128i cdgh_save = state1;
  __m128i w[4];
  for (int g = 0; g < 16; ++g) {
    __m128i& cur = w[g % 4];
    if (g < 4) {
      cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), kByteSwap);
    } else {
      const __m128i& prev1 = w[(g + 3) % 4];
      const __m128i& prev2 = w[(g + 2) % 4];
      __m128i t = _mm_sha256msg1_epu32(cur, w[(g + 1) % 4]);
      t = _mm_add_epi32(t, _mm_alignr_epi8(prev1, prev2, 4));
      cur = _mm_sha256msg2_epu32(t, prev1);
    }
    __m128i msg = _mm_add_epi32(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
    state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
    msg = _mm_shuffle_epi32(msg, 0x0E);
    state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
  }
  state0 = _mm_add_epi32(state0, abef_save);
  state1 = _mm_add_epi32(state1, cdgh_save);
  tmp = _mm_shuffle_epi32(state0, 0x1B);                // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);             // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);          // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);             // ABEF
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}
#endif

using CompressFn = void (*)(uint32_t*, const uint8_t*);

CompressFn pick_compress() {
#ifdef QUELT_SHA_NI
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1")) return compress_sha_ni;
#endif
  return compress_portable;
}

}  // namespace

void Sha256::compress(const uint8_t* block) {
  static const CompressFn fn = pick_compress();  // once, on first use
  fn(h_, block);
}

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
         0x5be0cd19} {}

void Sha256::update(const uint8_t* data, size_t n) {
  total_ += n;
  if (buf_len_ > 0) {
    size_t take = n < 64 - buf_len_ ? n : 64 - buf_len_;
    std::memcpy(buf_ + buf_len_, data, take);
    buf_len_ += take;
    data += take;
    n -= take;
    if (buf_len_ < 64) return;
    compress(buf_);
    buf_len_ = 0;
  }
  for (; n >= 64; n -= 64, data += 64) compress(data);
  if (n > 0) {
    std::memcpy(buf_, data, n);
    buf_len_ = n;
  }
}

void Sha256::update(std::string_view data) {
  update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

Sha256Digest Sha256::finish() {
  const uint64_t bits = total_ * 8;
  // The padding is written into the buffer, which update leaves less than full.
  buf_[buf_len_++] = 0x80;
  if (buf_len_ > 56) {
    std::memset(buf_ + buf_len_, 0, 64 - buf_len_);
    compress(buf_);
    buf_len_ = 0;
  }
  std::memset(buf_ + buf_len_, 0, 56 - buf_len_);
  for (int i = 0; i < 8; ++i) buf_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  compress(buf_);
  Sha256Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<uint8_t>(h_[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(h_[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(h_[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(h_[i]);
  }
  return out;
}

Sha256Digest sha256(std::string_view data) {
  Sha256 h;
  h.update(data);
  return h.finish();
}

HmacSha256::HmacSha256(std::string_view key) {
  uint8_t block[64] = {};
  if (key.size() > 64) {
    Sha256Digest d = sha256(key);
    std::memcpy(block, d.data(), d.size());
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  uint8_t ipad[64], opad[64];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = block[i] ^ 0x36;
    opad[i] = block[i] ^ 0x5C;
  }
  inner_.update(ipad, 64);
  outer_.update(opad, 64);
}

Sha256Digest HmacSha256::finish() {
  Sha256Digest inner = inner_.finish();
  outer_.update(inner.data(), inner.size());
  return outer_.finish();
}

HmacSha256 keyed_hmac(std::string_view key) {
  struct Last {
    std::string key;
    HmacSha256 keyed{std::string_view()};
    bool set = false;
  };
  thread_local Last last;
  if (!last.set || last.key != key) {
    last.keyed = HmacSha256(key);
    last.key.assign(key);
    last.set = true;
  }
  return last.keyed;
}

namespace {

// One round of Keccak-f[1600] from lanes `a` into lanes `e` (lane i = x + 5y).
// Each output row takes its five lanes from a (theta, rho and pi together) and
// chi mixes them at once, so that few values are live at a time.
__attribute__((always_inline)) inline void keccak_round(const uint64_t* a, uint64_t* e, uint64_t rc) {
  // Output lane j comes from input lane kFrom[j], rotated left by kRho[j].
  static constexpr int kFrom[25] = {0, 6, 12, 18, 24, 3,  9,  10, 16, 22, 1,  7, 13,
                                    19, 20, 4, 5, 11, 17, 23, 2, 8, 14, 15, 21};
  static constexpr int kRho[25] = {0,  44, 43, 21, 14, 28, 20, 3,  45, 61, 1,  6, 25,
                                   8, 18, 27, 36, 10, 15, 56, 62, 55, 39, 41, 2};
  uint64_t c[5], d[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ rotl64(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
  for (int row = 0; row < 25; row += 5) {
    uint64_t b[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) b[x] = rotl64(a[kFrom[row + x]] ^ d[kFrom[row + x] % 5], kRho[row + x]);
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) e[row + x] = b[x] ^ (~b[(x + 1) % 5] & b[(x + 2) % 5]);
  }
  e[0] ^= rc;
}

// The Keccak-f[1600] permutation: 24 rounds, two at a time between the state and a copy.
__attribute__((always_inline)) inline void keccak_rounds(uint64_t a[25]) {
  uint64_t e[25];
  for (int round = 0; round < 24; round += 2) {
    keccak_round(a, e, kRoundConstants[round]);
    keccak_round(e, a, kRoundConstants[round + 1]);
  }
}

void keccak_portable(uint64_t a[25]) { keccak_rounds(a); }

#ifdef QUELT_KECCAK_BMI
// The same rounds where chi's and-not is one instruction; a fifth fewer instructions.
__attribute__((target("bmi"))) void keccak_bmi(uint64_t a[25]) { keccak_rounds(a); }
#endif

using PermuteFn = void (*)(uint64_t*);

PermuteFn pick_permute() {
#ifdef QUELT_KECCAK_BMI
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi")) return keccak_bmi;
#endif
  return keccak_portable;
}

void keccak_f1600(uint64_t a[25]) {
  static const PermuteFn fn = pick_permute();  // once, on first use
  fn(a);
}

}  // namespace

Shake256::Shake256() : state_{} {}

void Shake256::absorb(std::string_view data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t n = data.size();
  while (n > 0) {
    if (pos_ % 8 == 0 && n >= 8) {
      // A whole lane at once (the rate is a whole number of lanes).
      uint64_t lane = 0;
      for (int i = 7; i >= 0; --i) lane = (lane << 8) | p[i];
      state_[pos_ / 8] ^= lane;
      pos_ += 8;
      p += 8;
      n -= 8;
    } else {
      xor_state_byte(state_, pos_++, *p++);
      --n;
    }
    if (pos_ == kRate) {
      keccak_f1600(state_);
      pos_ = 0;
    }
  }
}

void Shake256::pad_and_permute() {
  xor_state_byte(state_, pos_, 0x1F);
  xor_state_byte(state_, kRate - 1, 0x80);
  keccak_f1600(state_);
  pos_ = 0;
  squeezing_ = true;
}

void Shake256::squeeze(uint8_t* out, size_t n) {
  if (!squeezing_) pad_and_permute();
  for (size_t i = 0; i < n; ++i) {
    if (pos_ == kRate) {
      keccak_f1600(state_);
      pos_ = 0;
    }
    out[i] = state_byte(state_, pos_++);
  }
}

}  // namespace quelt
