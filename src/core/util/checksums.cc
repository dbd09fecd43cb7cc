#include "core/util/checksums.h"

namespace quelt::checksums {
namespace {

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<char> luhn_check_digit(std::string_view digits) {
  if (!all_digits(digits)) return std::nullopt;
  int total = 0;
  bool dbl = true;  // the rightmost body digit sits next to the check digit, so it is doubled
  for (size_t i = digits.size(); i-- > 0;) {
    int d = digits[i] - '0';
    if (dbl) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    total += d;
    dbl = !dbl;
  }
  return static_cast<char>('0' + (10 - total % 10) % 10);
}

std::optional<char> gb11643_check_char(std::string_view body17) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr char kChecks[] = "10X98765432";
  if (body17.size() != 17 || !all_digits(body17)) return std::nullopt;
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) sum += (body17[i] - '0') * kWeights[i];
  return kChecks[sum % 11];
}

std::optional<char> hkid_check_char(std::string_view letters, std::string_view digits6) {
  if (letters.empty() || letters.size() > 2 || digits6.size() != 6 || !all_digits(digits6)) {
    return std::nullopt;
  }
  for (char c : letters) {
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  static constexpr int kWeights[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  int values[8];
  size_t k = 0;
  if (letters.size() == 1) values[k++] = 36;  // a single letter is padded with a space
  for (char c : letters) values[k++] = c - 64;
  for (char c : digits6) values[k++] = c - '0';
  int sum = 0;
  for (size_t i = 0; i < 8; ++i) sum += values[i] * kWeights[i];
  int r = sum % 11;
  int c = r == 0 ? 0 : 11 - r;
  return c == 10 ? 'X' : static_cast<char>('0' + c);
}

std::optional<char> hkid_published_check_char(std::string_view letters,
                                              std::string_view digits6) {
  if (letters.empty() || letters.size() > 2 || digits6.size() != 6 || !all_digits(digits6)) {
    return std::nullopt;
  }
  int sum = letters.size() == 1 ? 36 * 9 : 0;
  int weight = letters.size() == 1 ? 8 : 9;
  for (char c : letters) {
    if (c < 'A' || c > 'Z') return std::nullopt;
    sum += (c - 'A' + 10) * weight--;
  }
  for (char c : digits6) sum += (c - '0') * weight--;
  int c = (11 - sum % 11) % 11;
  return c == 10 ? 'A' : static_cast<char>('0' + c);
}

bool verhoeff_valid(std::string_view digits) {
  static constexpr unsigned char kD[10][10] = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
      {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
      {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
      {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
      {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
  static constexpr unsigned char kP[8][10] = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
      {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
      {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
      {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
  if (digits.empty() || !all_digits(digits)) return false;
  int c = 0;
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) c = kD[c][kP[i % 8][digits[n - 1 - i] - '0']];
  return c == 0;
}

std::optional<char> iso7064_mod11_10_check_digit(std::string_view digits) {
  if (!all_digits(digits)) return std::nullopt;
  int product = 10;
  for (char ch : digits) {
    int sum = (ch - '0' + product) % 10;
    if (sum == 0) sum = 10;
    product = (2 * sum) % 11;
  }
  return static_cast<char>('0' + (11 - product) % 10);
}

int twid_letter_code(char letter) {
  static constexpr int kCodes[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                     22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
  if (letter < 'A' || letter > 'Z') return -1;
  return kCodes[letter - 'A'];
}

std::optional<char> twid_check_digit(char letter, std::string_view digits8) {
  int code = twid_letter_code(letter);
  if (code < 0 || digits8.size() != 8 || !all_digits(digits8)) return std::nullopt;
  int sum = code / 10 + 9 * (code % 10);
  for (size_t i = 0; i < 8; ++i) sum += (digits8[i] - '0') * static_cast<int>(8 - i);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

}  // namespace quelt::checksums
