// Codes of the "consistent" strategy: a replacement that is a function of
// salt, type and value alone, so workers that share nothing but the salt
// give a value the same code and merge their keys without conflict.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelt {

// Characters of the code after the prefix: 16 of Crockford's base32 carry
// 80 bits, so 10^8 distinct values of one type collide with odds near 4e-9.
inline constexpr size_t kConsistentCodeChars = 16;

// "{prefix}-" and the first 80 bits of HMAC-SHA256(salt, "consistent\0{type}\0{value}")
// in Crockford base32 (digits and upper-case letters without I, L, O, U).
// Pure and thread-safe; allocates only the returned string.
std::string consistent_code(std::string_view value, std::string_view type, std::string_view prefix,
                            std::string_view salt);

}  // namespace quelt
