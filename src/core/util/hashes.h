// SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104) and SHAKE-256 (FIPS 202):
// small self-contained implementations; every seed and fake depends on them
// being bit-exact. None of them allocates. Objects are plain values, owned
// by one user at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quelt {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental SHA-256: update() any number of times, then finish() once.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view data);
  void update(const uint8_t* data, size_t n);
  // Pads and returns the digest; the object must not be used afterwards.
  Sha256Digest finish();

 private:
  void compress(const uint8_t* block);
  uint32_t h_[8];
  uint8_t buf_[64];
  size_t buf_len_ = 0;
  uint64_t total_ = 0;  // bytes hashed so far
};

Sha256Digest sha256(std::string_view data);

// Incremental HMAC-SHA256: a key longer than 64 bytes is replaced by its
// SHA-256 digest, a shorter one zero-filled to the block (RFC 2104).
// Copyable: a copy of one made for a key, before any update, serves that key again.
class HmacSha256 {
 public:
  explicit HmacSha256(std::string_view key);
  void update(std::string_view data) { inner_.update(data); }
  Sha256Digest finish();

 private:
  Sha256 inner_;  // the padded key absorbed, both of them
  Sha256 outer_;
};

// An HMAC-SHA256 keyed with `key`, from the keyed state this thread made for
// the last key it was asked for: one salt serves many values.
HmacSha256 keyed_hmac(std::string_view key);

// Incremental SHAKE-256 (rate 136 bytes, suffix 0x1F): absorb() any number
// of times, then squeeze() any number of times; the output read by
// successive squeeze() calls is one continuous stream.
class Shake256 {
 public:
  static constexpr size_t kRate = 136;
  Shake256();
  void absorb(std::string_view data);
  void squeeze(uint8_t* out, size_t n);

 private:
  void pad_and_permute();
  uint64_t state_[25];
  size_t pos_ = 0;  // absorbing: bytes in the current block; squeezing: bytes read of it
  bool squeezing_ = false;
};

}  // namespace quelt
