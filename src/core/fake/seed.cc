#include "core/fake/seed.h"

#include <cstdlib>

#include "core/util/hashes.h"
#include "core/util/utf8.h"

namespace quelt {

Result<std::string> resolve_salt(const SaltInput& input) {
  if (const auto* v = std::get_if<int64_t>(&input)) {
    auto u = static_cast<uint64_t>(*v);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(u >> (56 - 8 * i));
    return out;
  }
  if (const auto* b = std::get_if<std::string>(&input)) return *b;
  // Read at every call so that a changed environment takes effect at once.
  const char* env = std::getenv(kSaltEnvVar);
  if (env != nullptr && *env != '\0') {
    std::string_view s(env);
    if (utf8::valid(s)) return std::string(s);
  }
  return Error::value(
      "realistic strategy requires explicit salt: pass `salt=<int>`, `salt=<bytes>`, or set "
      "QUELT_REDACT_PSEUDONYM_SALT.");
}

Seed seed_from_value(std::string_view value, std::string_view type, std::string_view salt) {
  HmacSha256 h = keyed_hmac(salt);
  h.update(type);
  h.update(":");
  h.update(value);
  return h.finish();
}

uint32_t type_seed_offset(std::string_view type) {
  Sha256Digest d = sha256(type);
  uint32_t v = (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3];
  return v % 10000;
}

}  // namespace quelt
