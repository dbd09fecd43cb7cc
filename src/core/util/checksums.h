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

// Taiwan national identification check digit of a capital letter and the
// eight digits after it.
std::optional<char> twid_check_digit(char letter, std::string_view digits8);

// Numeric code of a TWID letter (A 10 ... Z 33), or -1 for a non-letter.
int twid_letter_code(char letter);

}  // namespace quelt::checksums
