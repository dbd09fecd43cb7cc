#include "core/detect/validators.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "core/util/checksums.h"
#include "core/util/regex.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// The text without any of the bytes in `drop` (ASCII characters only).
std::string without(std::string_view s, std::string_view drop) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

// The ASCII digits of s, in order; every other character is skipped.
std::string ascii_digits(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (is_digit(c)) out.push_back(c);
  }
  return out;
}

// Full Unicode upper-casing as far as these validators can tell: every caller
// rejects any non-ASCII character that survives, so only the mappings that
// yield ASCII (a-z, and the ten code points below) change the outcome.
// Returns nullopt for malformed UTF-8.
std::optional<std::string> upper(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Matches are mostly ASCII, where only a-z change.
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  if (!utf8::valid(s)) return std::nullopt;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    uint32_t cp = utf8::decode(s, i);
    const char* repl = nullptr;
    switch (cp) {
      case 0x00DF: repl = "SS"; break;   // sharp s
      case 0x0131: repl = "I"; break;    // dotless i
      case 0x017F: repl = "S"; break;    // long s
      case 0xFB00: repl = "FF"; break;
      case 0xFB01: repl = "FI"; break;
      case 0xFB02: repl = "FL"; break;
      case 0xFB03: repl = "FFI"; break;
      case 0xFB04: repl = "FFL"; break;
      case 0xFB05: repl = "ST"; break;
      case 0xFB06: repl = "ST"; break;
      default: break;
    }
    if (repl != nullptr) {
      out += repl;
    } else if (cp >= 'a' && cp <= 'z') {
      out.push_back(static_cast<char>(cp - 'a' + 'A'));
    } else {
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

// Mod-11 check digit: r = sum(digit * weight) mod 11; 0 when r < 2, else 11 - r.
int mod11_digit(std::string_view digits, const int* weights) {
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * weights[i];
  int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

bool all_equal(std::string_view s) {
  for (char c : s) {
    if (c != s.front()) return false;
  }
  return true;
}

// Luhn test over the ASCII digits of a text: at least 16 of them, the last
// being the check digit of the others.
bool luhn_test(std::string_view text) {
  std::string d = ascii_digits(text);
  if (d.size() < 16) return false;
  auto check = checksums::luhn_check_digit(std::string_view(d).substr(0, d.size() - 1));
  return check && *check == d.back();
}

const Regex& number_finder() {
  static const std::shared_ptr<const Regex> re = Regex::compile_fixed("\\d+");
  return *re;
}

const Regex& hkid_layout() {
  static const std::shared_ptr<const Regex> re =
      Regex::compile_fixed("^([A-Z]{1,2})(\\d{6})\\((\\d|X|A)\\)$");
  return *re;
}

bool v_age(std::string_view text) {
  if (!utf8::valid(text)) return false;
  const Regex& re = number_finder();
  MatchData md(re);
  if (re.search(text, 0, md) != Regex::Outcome::kMatch) return false;
  auto span = md.group(0);
  if (!span) return false;
  std::string_view num = text.substr(span->first, span->second - span->first);
  uint64_t value = 0;
  for (char c : num) {
    if (!is_digit(c)) return false;  // a non-ASCII decimal digit
    // Anything of 150 or more is too large, so stop before the value can overflow.
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value >= 150) return false;
  }
  return true;
}

// Exactly n ASCII digits among the text, not all the same, whose last two are
// mod-11 check digits of the digits before each (weights w1, then w2).
bool two_mod11_checks(std::string_view text, size_t n, const int* w1, const int* w2) {
  std::string d = ascii_digits(text);
  if (d.size() != n || all_equal(d)) return false;
  std::string_view v(d);
  return mod11_digit(v.substr(0, n - 2), w1) == d[n - 2] - '0' &&
         mod11_digit(v.substr(0, n - 1), w2) == d[n - 1] - '0';
}

bool v_cpf(std::string_view text) {
  static constexpr int kW1[9] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int kW2[10] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  return two_mod11_checks(text, 11, kW1, kW2);
}

bool v_pan(std::string_view text) {
  static constexpr std::string_view kHolderTypes = "ABCFGHLJPT";
  if (text.size() != 10) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (!is_letter(text[i])) return false;
  }
  if (kHolderTypes.find(text[3]) == std::string_view::npos) return false;
  if (!is_letter(text[4]) || !all_digits(text.substr(5, 4))) return false;
  return is_letter(text[9]);
}

bool v_ssn(std::string_view text) {
  std::string s = without(text, "- ");
  if (s.size() != 9 || !all_digits(s)) return false;
  std::string_view v(s);
  std::string_view area = v.substr(0, 3), group = v.substr(3, 2), serial = v.substr(5, 4);
  if (area == "000" || area == "666" || area[0] == '9') return false;
  return group != "00" && serial != "0000";
}

// The alphanumeric CNPJ: twelve characters from 0-9 and A-Z (each worth its
// code minus 48), then two mod-11 check digits; '.', '/', '-' and spaces are
// separators. Letters only ever appear in this form.
bool alphanumeric_cnpj(std::string_view text) {
  static constexpr int kW1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int kW2[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  std::string s = without(text, "./- ");
  if (s.size() != 14 || !is_digit(s[12]) || !is_digit(s[13])) return false;
  for (size_t i = 0; i < 12; ++i) {
    if (!is_digit(s[i]) && !is_upper(s[i])) return false;
  }
  auto check = [&](size_t n, const int* w) {
    int sum = 0;
    for (size_t i = 0; i < n; ++i) sum += (s[i] - '0') * w[i];
    int r = sum % 11;
    return (r < 2 ? 0 : 11 - r) == s[n] - '0';
  };
  return check(12, kW1) && check(13, kW2);
}

bool v_cnpj(std::string_view text) {
  static constexpr int kW1[12] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int kW2[13] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  for (char c : text) {
    if (is_upper(c)) return alphanumeric_cnpj(text);
  }
  return two_mod11_checks(text, 14, kW1, kW2);
}

bool v_hkid(std::string_view text) {
  if (!utf8::valid(text)) return false;
  const Regex& re = hkid_layout();
  MatchData md(re);
  if (re.search(text, 0, md) != Regex::Outcome::kMatch) return false;
  auto l = md.group(1), d = md.group(2), k = md.group(3);
  if (!l || !d || !k) return false;
  std::string_view letters = text.substr(l->first, l->second - l->first);
  std::string_view digits = text.substr(d->first, d->second - d->first);
  std::string_view check = text.substr(k->first, k->second - k->first);
  if (!all_digits(digits)) return false;  // \d admits non-ASCII decimal digits
  if (check.size() != 1) return false;
  // Real cards carry the issuing office's check character; the module's own
  // reserved fakes carry the older letter-as-1..26 one, so both are accepted.
  auto issued = checksums::hkid_published_check_char(letters, digits);
  auto legacy = checksums::hkid_check_char(letters, digits);
  return (issued && check[0] == *issued) || (legacy && check[0] == *legacy);
}

struct IbanLength {
  char code[3];
  int length;
};

constexpr IbanLength kIbanLengths[] = {
    {"NO", 15}, {"BE", 16}, {"DK", 18}, {"FI", 18}, {"FO", 18}, {"GL", 18}, {"NL", 18},
    {"SD", 18}, {"MK", 19}, {"SI", 19}, {"AT", 20}, {"BA", 20}, {"EE", 20}, {"KZ", 20},
    {"LT", 20}, {"LU", 20}, {"XK", 20}, {"CH", 21}, {"HR", 21}, {"LI", 21}, {"LV", 21},
    {"BG", 22}, {"BH", 22}, {"CR", 22}, {"DE", 22}, {"GB", 22}, {"GE", 22}, {"IE", 22},
    {"ME", 22}, {"RS", 22}, {"VA", 22}, {"AE", 23}, {"GI", 23}, {"IL", 23}, {"IQ", 23},
    {"TL", 23}, {"AD", 24}, {"CZ", 24}, {"ES", 24}, {"MD", 24}, {"PK", 24}, {"RO", 24},
    {"SA", 24}, {"SE", 24}, {"SK", 24}, {"TN", 24}, {"VG", 24}, {"LY", 25}, {"PT", 25},
    {"ST", 25}, {"IS", 26}, {"TR", 26}, {"FR", 27}, {"GR", 27}, {"IT", 27}, {"MC", 27},
    {"MR", 27}, {"SM", 27}, {"AL", 28}, {"AZ", 28}, {"BY", 28}, {"CY", 28}, {"DO", 28},
    {"GT", 28}, {"HU", 28}, {"LB", 28}, {"PL", 28}, {"SV", 28}, {"BR", 29}, {"EG", 29},
    {"PS", 29}, {"QA", 29}, {"UA", 29}, {"JO", 30}, {"KW", 30}, {"MU", 30}, {"MT", 31},
    {"SC", 31}, {"LC", 32},
    // Registry countries the first list lacked.
    {"BI", 27}, {"DJ", 27}, {"FK", 18}, {"HN", 28}, {"MN", 20}, {"NI", 28}, {"OM", 23},
    {"RU", 33}, {"SO", 23}, {"YE", 30},
};
static_assert(std::size(kIbanLengths) == 89);

bool v_iban_mod97(std::string_view text) {
  auto up = upper(without(text, " "));
  if (!up) return false;
  const std::string& s = *up;
  // Country codes are ASCII, so text shorter than two bytes or starting
  // outside ASCII has none.
  if (s.size() < 2) return false;
  int length = -1;
  for (const auto& entry : kIbanLengths) {
    if (s[0] == entry.code[0] && s[1] == entry.code[1]) {
      length = entry.length;
      break;
    }
  }
  if (length < 0 || utf8::count(s) != static_cast<size_t>(length)) return false;
  std::string rotated = s.substr(4) + s.substr(0, 4);
  int m = 0;
  for (char c : rotated) {
    if (is_digit(c)) {
      m = (10 * m + (c - '0')) % 97;
    } else if (is_upper(c)) {
      int v = c - 55;
      m = (10 * m + v / 10) % 97;
      m = (10 * m + v % 10) % 97;
    } else {
      return false;
    }
  }
  return m == 1;
}

bool v_twid(std::string_view text) {
  if (text.size() != 10 || !is_upper(text[0]) || !all_digits(text.substr(1))) return false;
  auto check = checksums::twid_check_digit(text[0], text.substr(1, 8));
  return check && *check == text[9];
}

bool v_email(std::string_view text) {
  size_t at = text.find('@');
  std::string_view local = at == std::string_view::npos ? std::string_view() : text.substr(0, at);
  if (local.find("..") != std::string_view::npos) return false;
  return local.empty() || (local.front() != '.' && local.back() != '.');
}

bool v_aadhaar(std::string_view text) {
  std::string s = without(text, " -");
  return s.size() == 12 && all_digits(s) && s[0] >= '2';
}

bool v_de_phone(std::string_view text) {
  size_t n = ascii_digits(text).size();
  return n >= 10 && n <= 15;
}

bool v_jp_phone(std::string_view text) {
  size_t n = utf8::count(without(text, "-"));
  return n == 10 || n == 11;
}

bool v_de_tax_id(std::string_view text) {
  std::string s = without(text, " ");
  return s.size() == 11 && all_digits(s) && s[0] != '0';
}

bool v_gb11643_mod11(std::string_view text) {
  auto up = upper(without(text, " -"));
  if (!up) return false;
  const std::string& s = *up;
  if (s.size() != 18) return false;  // anything but 18 ASCII characters fails below anyway
  std::string_view body = std::string_view(s).substr(0, 17);
  if (!all_digits(body) || body[0] == '0') return false;
  auto check = checksums::gb11643_check_char(body);
  return check && *check == s[17];
}

bool v_my_number(std::string_view text) {
  static constexpr int kWeights[11] = {6, 5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  std::string s = without(text, " ");
  if (s.size() != 12 || !all_digits(s)) return false;
  return mod11_digit(std::string_view(s).substr(0, 11), kWeights) == s[11] - '0';
}

// Value of a unified social credit code character (0..30), or -1.
int credit_code_value(char c) {
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKLMNPQRTUWXY";
  size_t pos = kAlphabet.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

bool v_credit_code_mod31(std::string_view text) {
  static constexpr int kWeights[17] = {1, 3, 9, 27, 19, 26, 16, 17, 20,
                                       29, 25, 13, 8, 24, 10, 30, 28};
  auto up = upper(text);
  if (!up) return false;
  const std::string& s = *up;
  if (s.size() != 18) return false;
  int values[18];
  for (size_t i = 0; i < 18; ++i) {
    values[i] = credit_code_value(s[i]);
    if (values[i] < 0) return false;
  }
  int sum = 0;
  for (size_t i = 0; i < 17; ++i) sum += values[i] * kWeights[i];
  int k = sum % 31;
  return (k == 0 ? 0 : 31 - k) == values[17];
}

bool v_cn_bank_card(std::string_view text) {
  static constexpr std::string_view kIssuerPrefixes[] = {
      "621700", "621660", "621662", "621663", "622202", "622200", "622208", "621225",
      "622848", "622849", "620059", "621282", "622568", "622569", "625912", "625911",
      "622588", "622598", "621483", "622575", "622155", "622156", "622157", "621002",
      "622689", "622688", "621691", "622622", "622668", "622669", "622670", "622671",
      "622630", "622631", "622632", "622633", "621283", "621285", "621286", "621484",
      "622580", "622581", "622582", "622583", "622150", "622151", "622152", "622153",
      "622700", "622701", "622690", "622692",
  };
  static_assert(std::size(kIssuerPrefixes) == 52);
  std::string d = ascii_digits(text);
  if (d.size() < 16) return false;
  if (luhn_test(text)) return true;
  std::string_view prefix = std::string_view(d).substr(0, 6);
  for (std::string_view p : kIssuerPrefixes) {
    if (p == prefix) return true;
  }
  return false;
}

bool v_credit_card_luhn(std::string_view text) {
  std::string s = without(text, "- ");
  if (s.empty() || !all_digits(s)) return false;
  return luhn_test(s);
}

struct Entry {
  std::string_view name;
  Validator fn;
};

constexpr Entry kRegistry[] = {
    {"age", v_age},
    {"cpf", v_cpf},
    {"pan", v_pan},
    {"ssn", v_ssn},
    {"cnpj", v_cnpj},
    {"hkid", v_hkid},
    {"iban_mod97", v_iban_mod97},
    {"twid", v_twid},
    {"email", v_email},
    {"aadhaar", v_aadhaar},
    {"de_phone", v_de_phone},
    {"jp_phone", v_jp_phone},
    {"de_tax_id", v_de_tax_id},
    {"gb11643_mod11", v_gb11643_mod11},
    {"my_number", v_my_number},
    {"credit_code_mod31", v_credit_code_mod31},
    {"cn_bank_card", v_cn_bank_card},
    {"credit_card_luhn", v_credit_card_luhn},
};
static_assert(std::size(kRegistry) == 18);

}  // namespace

Validator find_validator(std::string_view name) {
  for (const Entry& e : kRegistry) {
    if (e.name == name) return e.fn;
  }
  return nullptr;
}

}  // namespace quelt
