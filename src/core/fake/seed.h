// Salts and seeds of the realistic strategy: the parsed salt argument, its
// resolution to salt bytes, the HMAC-SHA256 seed of one value and the
// stable per-type offset of pseudonym generators.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/util/result.h"

namespace quelt {

inline constexpr const char* kSaltEnvVar = "QUELT_REDACT_PSEUDONYM_SALT";

// The parsed salt argument: absent (monostate), a signed 64-bit integer, or
// an owned byte string (any length, empty included).
using SaltInput = std::variant<std::monostate, int64_t, std::string>;

// An Int salt becomes its 8 big-endian two's-complement bytes, a Bytes salt
// stays as it is; an absent one is read from QUELT_REDACT_PSEUDONYM_SALT at
// call time. Fails (kValue) when the variable is unset, empty or not UTF-8.
Result<std::string> resolve_salt(const SaltInput& input);

using Seed = std::array<uint8_t, 32>;

// HMAC-SHA256 of "{type}:{value}" (nothing escaped) keyed with salt.
// Allocates nothing.
Seed seed_from_value(std::string_view value, std::string_view type, std::string_view salt);

// First four bytes of SHA-256(type), big-endian, modulo 10000.
uint32_t type_seed_offset(std::string_view type);

}  // namespace quelt
