#include "core/detect/precision_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/detect/span_text.h"
#include "core/util/utf8.h"

namespace quelt {

// Strings are compared with literals as views: their lengths first, no strlen.
using namespace std::string_view_literals;

namespace {

constexpr size_t kLabelWindow = 32;

// The up to kLabelWindow characters before byte b, lower-cased ASCII; other
// characters become spaces. Written into buf, which the view points into.
std::string_view ascii_window(const SpanText& t, size_t b, char (&buf)[kLabelWindow]) {
  // Filled from its end, so that the window is built once. Valid UTF-8 lets
  // a character be read by its last byte: below 0x80 it is ASCII, else the
  // walk goes back to its lead byte without decoding it.
  size_t at = kLabelWindow;
  const std::string_view text = t.text();
  b = std::min(b, text.size());
  if (b >= kLabelWindow) {
    // Most often the whole window is ASCII: lower-cased in one pass, no walk.
    const char* from = text.data() + (b - kLabelWindow);
    bool ascii = true;
    for (size_t k = 0; k < kLabelWindow; k += 8) ascii = ascii && utf8::ascii_word(from + k);
    if (ascii) {
      for (size_t k = 0; k < kLabelWindow; ++k) {
        char c = from[k];
        buf[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      }
      return std::string_view(buf, kLabelWindow);
    }
  }
  while (at > 0 && b > 0) {
    auto c = static_cast<unsigned char>(text[--b]);
    if (c < 0x80) {
      buf[--at] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      continue;
    }
    while (b > 0 && utf8::is_continuation(static_cast<unsigned char>(text[b]))) --b;
    buf[--at] = ' ';
  }
  return std::string_view(buf + at, kLabelWindow - at);
}

bool word_at(std::string_view s, size_t pos) {
  return pos == 0 || !std::isalnum(static_cast<unsigned char>(s[pos - 1]));
}

// True when one of `words` starts a word somewhere in s.
bool has_word(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    for (size_t pos = s.find(w); pos != std::string_view::npos; pos = s.find(w, pos + 1)) {
      if (word_at(s, pos)) return true;
    }
  }
  return false;
}

// Digits and the separators numbers are written with, across a line break:
// two numbers on two lines, not one value.
bool broken_number(std::string_view s) {
  // Per byte: 1 for a line break, 2 for what else numbers are written with, 0 for the rest.
  static constexpr auto kNumberByte = [] {
    std::array<uint8_t, 256> t{};
    for (char c : std::string_view("0123456789 -./()+\t")) t[static_cast<unsigned char>(c)] = 2;
    t['\n'] = t['\r'] = 1;
    return t;
  }();
  bool line_break = false;
  for (char c : s) {
    uint8_t k = kNumberByte[static_cast<unsigned char>(c)];
    if (k == 0) return false;
    line_break = line_break || k == 1;
  }
  return line_break;
}

bool bare_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when s (the text before a match) ends with a build/version word and
// separators only.
bool ends_with_build_word(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == ':' || s[end - 1] == '=' ||
                     s[end - 1] == '#' || s[end - 1] == '\t')) {
    --end;
  }
  size_t begin = end;
  while (begin > 0 && std::isalpha(static_cast<unsigned char>(s[begin - 1]))) --begin;
  std::string_view word(s.data() + begin, end - begin);
  for (std::string_view w : {"build", "version", "ver", "release", "rev", "revision", "firmware",
                             "fw", "kernel", "v"}) {
    if (word == w) return true;
  }
  return false;
}

// Words in a key that say its value is personal data ("msisdn=", "card_no:").
constexpr std::string_view kPersonalKeys[] = {
    "phone", "tel", "mobile", "msisdn", "cell", "fax", "contact", "ssn", "social", "card", "pan",
    "aadhaar", "aadhar", "uid", "nhs", "nino", "tax", "steuer", "idnr", "tin", "cpf", "cnpj",
    "rrn", "jumin", "mynumber", "my_number", "kojin", "passport", "account", "iban", "id_number",
    "idcard", "national", "birth", "dob", "sfz", "shenfen"};

// True when a run of bare digits is the value of a machine key
// ("heap=5885937777", "job:589902705923", "/orders/4869411111") whose name
// says nothing personal.
bool machine_value(std::string_view before) {
  // `before` ends right before the digits; ASCII only, others are spaces.
  size_t i = before.size();
  auto at = [&](size_t k) { return before[k - 1]; };
  if (i > 0 && (at(i) == '"' || at(i) == '\'')) --i;
  if (i == 0) return false;
  char sep = at(i);
  if (sep != '=' && sep != ':' && sep != '/') return false;
  --i;
  if (i > 0 && (at(i) == '"' || at(i) == '\'')) --i;
  size_t end = i;
  while (i > 0 && (std::isalnum(static_cast<unsigned char>(at(i))) || at(i) == '_' || at(i) == '-' ||
                   at(i) == '.')) {
    --i;
  }
  if (i == end) return sep != ':';  // "/123", "=123"; a colon after a word of prose stays a label
  std::string_view key(before.data() + i, end - i);
  for (std::string_view w : kPersonalKeys) {
    if (key.find(w) != std::string_view::npos) return false;
  }
  return true;
}

// True when s (the text before a match) ends inside the user part of a URL's
// authority ("postgres://admin:"): the match is a password and a host.
bool after_url_user(std::string_view s) {
  if (s.empty() || s.back() != ':') return false;
  size_t scheme = s.rfind("://");
  if (scheme == std::string_view::npos) return false;
  for (size_t i = scheme + 3; i + 1 < s.size(); ++i) {
    if (s[i] == ' ' || s[i] == '/' || s[i] == '@' || s[i] == ':') return false;
  }
  return true;
}

// Types whose check passes for many random digit runs (or that have none):
// a card's Luhn digit and issuer length, a CPF's two check digits, a resident
// ID's check character and birth date are evidence enough on their own.
bool weakly_checked(std::string_view type, std::string_view text) {
  if (type == "credit_card" && text.size() <= 12) return true;  // twelve-digit Maestro: Luhn alone
  for (std::string_view strong : {"credit_card", "bank_card", "id_number", "cpf", "cnpj", "rrn", "iban"}) {
    if (type == strong) return false;
  }
  return true;
}

}  // namespace

std::vector<size_t> precision_rule_survivors(std::string_view text, const std::vector<Entity>& entities) {
  std::vector<uint64_t> starts;
  starts.reserve(entities.size());
  for (const Entity& e : entities) starts.push_back(e.start);
  SpanText t(text, std::move(starts));
  std::vector<size_t> kept;
  kept.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    if (precision_rule_keeps(t, entities[i], t.byte_of(entities[i].start))) kept.push_back(i);
  }
  return kept;
}

bool precision_rule_keeps(const SpanText& t, const Entity& e, size_t s) {
  if (broken_number(e.text)) return false;
  bool digits = bare_digits(e.text);
  bool ask = digits || e.type == "email"sv || e.type == "ip_address"sv;
  char window[kLabelWindow];
  std::string_view before = ask ? ascii_window(t, s, window) : std::string_view();
  if (digits && weakly_checked(e.type, e.text) && machine_value(before)) return false;
  if (e.type == "ssn"sv && digits) {
    return has_word(before, {"ssn", "social security", "ss#", "ss #", "ss no", "soc sec", "tin"});
  }
  if (e.type == "nhs_number"sv && digits) return has_word(before, {"nhs", "health service", "patient"});
  if (e.type == "email"sv) return !after_url_user(before);
  if (e.type == "ip_address"sv) return !ends_with_build_word(before);
  return true;
}

std::vector<Entity> apply_precision_rules(std::string_view text, std::vector<Entity> entities) {
  std::vector<Entity> out;
  for (size_t i : precision_rule_survivors(text, entities)) out.push_back(std::move(entities[i]));
  return out;
}

}  // namespace quelt
