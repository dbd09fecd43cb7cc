// Stricter validators for the package's own detection tables, beside the
// module's registry (validators.h): checksums that the built-in tables do not
// compute, and card numbers of every issued length. Pure predicates over the
// text of one match; malformed input is false, nothing fails.
#pragma once

#include <string_view>

#include "core/detect/validators.h"

namespace quelt {

// The validator registered under exactly `name` here, or nullptr:
//   "aadhaar_verhoeff"  12 digits (spaces, '-' ignored), first 2-9, Verhoeff check
//   "de_tax_id_checked" 11 digits (spaces, '/' ignored), first not 0, one digit
//                       repeated two or three times among the first ten, the
//                       rest once, ISO 7064 MOD 11,10 check digit
//   "nhs_mod11"         10 digits (spaces, '-' ignored), mod-11 check digit
//   "payment_card"      12 to 19 digits (spaces, '-' ignored) in a length that
//                       the issuer of its prefix uses, Luhn
//   "phone_digits"      8 to 15 ASCII digits before any extension mark
Validator find_strict_validator(std::string_view name);

// The strict validator of that name, else the module's own (find_validator).
Validator find_any_validator(std::string_view name);

}  // namespace quelt
