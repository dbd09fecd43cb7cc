#include "core/detect/strict_validators.h"

#include <iterator>
#include <string>

#include "core/util/checksums.h"

namespace quelt {
namespace {

// The text without the separator bytes in `drop`, or empty when anything
// else that is not an ASCII digit remains.
std::string digits_only(std::string_view s, std::string_view drop) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      out.push_back(c);
    } else if (drop.find(c) == std::string_view::npos) {
      return {};
    }
  }
  return out;
}

bool v_aadhaar_verhoeff(std::string_view text) {
  std::string d = digits_only(text, " -");
  return d.size() == 12 && d[0] >= '2' && checksums::verhoeff_valid(d);
}

bool v_de_tax_id_checked(std::string_view text) {
  std::string d = digits_only(text, " /");
  if (d.size() != 11 || d[0] == '0') return false;
  int counts[10] = {};
  for (size_t i = 0; i < 10; ++i) ++counts[d[i] - '0'];
  int repeated = 0;
  for (int c : counts) {
    if (c > 3) return false;
    if (c > 1) ++repeated;
  }
  if (repeated != 1) return false;
  auto check = checksums::iso7064_mod11_10_check_digit(std::string_view(d).substr(0, 10));
  return check && *check == d[10];
}

bool v_nhs_mod11(std::string_view text) {
  std::string d = digits_only(text, " -");
  if (d.size() != 10) return false;
  int sum = 0;
  for (size_t i = 0; i < 9; ++i) sum += (d[i] - '0') * static_cast<int>(10 - i);
  int check = 11 - sum % 11;
  if (check == 11) check = 0;
  return check != 10 && check == d[9] - '0';
}

// Issuer prefixes (leading digits, inclusive range) and the lengths their
// cards are issued in.
struct Issuer {
  int digits;
  int low, high;
  int min_len, max_len;
};

constexpr Issuer kIssuers[] = {
    {1, 4, 4, 13, 19},          // Visa (13, 16, 19; 18 and 17 are issued by some banks)
    {2, 51, 55, 16, 16},        // Mastercard
    {4, 2221, 2720, 16, 16},    // Mastercard 2-series
    {2, 34, 34, 15, 15},        // American Express
    {2, 37, 37, 15, 15},
    {3, 300, 305, 14, 16},      // Diners Club
    {2, 36, 36, 14, 16},
    {2, 38, 39, 14, 16},
    {2, 35, 35, 16, 19},        // JCB (3528-3589, and test ranges below)
    {4, 2131, 2131, 15, 15},
    {4, 1800, 1800, 15, 15},
    {4, 6011, 6011, 16, 19},    // Discover
    {3, 644, 649, 16, 19},
    {2, 65, 65, 16, 19},
    {2, 62, 62, 16, 19},        // UnionPay
    {2, 50, 50, 12, 19},        // Maestro
    {2, 56, 69, 12, 19},
    {4, 604, 604, 12, 19},      // Maestro (0604)
};

bool issued_length(std::string_view d) {
  for (const Issuer& is : kIssuers) {
    int lead = 0;
    for (int i = 0; i < is.digits; ++i) lead = lead * 10 + (d[static_cast<size_t>(i)] - '0');
    int n = static_cast<int>(d.size());
    if (lead >= is.low && lead <= is.high && n >= is.min_len && n <= is.max_len) return true;
  }
  return false;
}

bool v_phone_digits(std::string_view text) {
  size_t n = 0;
  for (char c : text) {
    if (c == 'x' || c == 'X' || c == 'e' || c == 'E') break;  // the extension is not counted
    if (c >= '0' && c <= '9') ++n;
  }
  return n >= 8 && n <= 15;
}

bool v_payment_card(std::string_view text) {
  std::string d = digits_only(text, " -");
  if (d.size() < 12 || d.size() > 19 || !issued_length(d)) return false;
  auto check = checksums::luhn_check_digit(std::string_view(d).substr(0, d.size() - 1));
  return check && *check == d.back();
}

struct Entry {
  std::string_view name;
  Validator fn;
};

constexpr Entry kStrict[] = {
    {"aadhaar_verhoeff", v_aadhaar_verhoeff},
    {"de_tax_id_checked", v_de_tax_id_checked},
    {"nhs_mod11", v_nhs_mod11},
    {"payment_card", v_payment_card},
    {"phone_digits", v_phone_digits},
};

}  // namespace

Validator find_strict_validator(std::string_view name) {
  for (const Entry& e : kStrict) {
    if (e.name == name) return e.fn;
  }
  return nullptr;
}

Validator find_any_validator(std::string_view name) {
  Validator v = find_strict_validator(name);
  return v != nullptr ? v : find_validator(name);
}

}  // namespace quelt
