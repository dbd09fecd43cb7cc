// Check-character rules shared by the validators (which test them) and the
// reserved-range fakers (which must produce values that pass them). Inputs
// are expected to be ASCII of the stated shape; anything else gives nullopt.
#pragma once

#include <optional>
#include <string_view>

namespace quelt::checksums {

// Luhn check digit ('0'..'9') of a string of ASCII digits (the digits that
// precede the check digit).
std::optional<char> luhn_check_digit(std::string_view digits);

// GB 11643 check character ('0'..'9' or 'X') of the 17 body digits of a
// Chinese resident identity number.
std::optional<char> gb11643_check_char(std::string_view body17);

// Hong Kong identity card check character ('0'..'9' or 'X') of one or two
// capital letters followed by six ASCII digits, passed separately.
std::optional<char> hkid_check_char(std::string_view letters, std::string_view digits6);

// Hong Kong identity card check character as the issuing office computes
// it: letters count A = 10 ... Z = 35, a missing second letter 36, and a
// remainder of 10 is written 'A'. Same inputs as hkid_check_char.
std::optional<char> hkid_published_check_char(std::string_view letters, std::string_view digits6);

// True when a string of ASCII digits passes the Verhoeff check (its last
// digit being the check digit). False for an empty or non-digit string.
bool verhoeff_valid(std::string_view digits);

// ISO 7064 MOD 11,10 check digit of a string of ASCII digits.
std::optional<char> iso7064_mod11_10_check_digit(std::string_view digits);

// Taiwan national identification check digit of a capital letter and the
// eight digits after it.
std::optional<char> twid_check_digit(char letter, std::string_view digits8);

// Numeric code of a TWID letter (A 10 ... Z 33), or -1 for a non-letter.
int twid_letter_code(char letter);

}  // namespace quelt::checksums
