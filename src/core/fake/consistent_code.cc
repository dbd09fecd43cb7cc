#include "core/fake/consistent_code.h"

#include "core/util/hashes.h"

namespace quelt {

namespace {
constexpr char kCrockford[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
}  // namespace

std::string consistent_code(std::string_view value, std::string_view type, std::string_view prefix,
                            std::string_view salt) {
  HmacSha256 h = keyed_hmac(salt);
  // A domain tag and NUL separators: this is never the realistic seed, and no
  // type/value split of one input can spell another.
  h.update(std::string_view("consistent\0", 11));
  h.update(type);
  h.update(std::string_view("\0", 1));
  h.update(value);
  Sha256Digest d = h.finish();
  std::string out;
  out.reserve(prefix.size() + 1 + kConsistentCodeChars);
  out.append(prefix);
  out.push_back('-');
  // 16 characters of 5 bits read the first 10 digest bytes, most significant bit first.
  uint32_t acc = 0;
  int bits = 0;
  size_t byte = 0;
  for (size_t i = 0; i < kConsistentCodeChars; ++i) {
    if (bits < 5) {
      acc = (acc << 8) | d[byte++];
      bits += 8;
    }
    bits -= 5;
    out.push_back(kCrockford[(acc >> bits) & 31]);
  }
  return out;
}

}  // namespace quelt
