#include "core/restore/replacement_forms.h"

#include <algorithm>

#include "core/restore/written_form.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

constexpr size_t kMinDigits = 7;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An IPv4 address is exact by nature: its dots are not grouping.
bool ipv4_shape(std::string_view s) {
  int dots = 0, run = 0;
  for (char c : s) {
    if (c == '.') {
      if (run == 0) return false;
      ++dots;
      run = 0;
    } else if (is_digit(c)) {
      if (++run > 3) return false;
    } else {
      return false;
    }
  }
  return dots == 3 && run > 0;
}

bool digits_shape(std::string_view s) {
  size_t digits = 0, i = 0, n = s.size();
  if (i < n && s[i] == '+') ++i;
  size_t lead = 0;
  while (i < n && is_upper(s[i]) && lead < 3) ++i, ++lead;
  if (lead > 2) return false;
  for (; i < n; ++i) {
    char c = s[i];
    if (is_digit(c)) {
      ++digits;
    } else if (c == 'X' && i + 1 == n && digits > 0) {
      // a trailing check letter
    } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')') {
      return false;
    }
  }
  return digits >= kMinDigits && !ipv4_shape(s);
}

bool caseless_shape(std::string_view s) {
  bool marker = false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u <= ' ') return false;
    if (c == '@' || c == ':') marker = true;
    bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || is_upper(c) ||
              std::string_view("@._%+:-").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return marker;
}

std::string without(std::string_view s, std::string_view drop) {
  std::string out;
  for (char c : s) {
    if (drop.find(c) == std::string_view::npos) out.push_back(c);
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (is_upper(c)) c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

ReplacementForms replacement_forms(std::string_view replacement) {
  ReplacementForms f;
  if (replacement.empty()) return f;
  std::string width = fold_width(replacement);
  size_t len = 0;
  uint32_t first = folded_char_at(width, 0, len);
  uint32_t last = folded_char_before(width, width.size());
  f.fold_safe = !is_group_separator(first) && !is_group_separator(last);
  if (digits_shape(width)) {
    f.cls = FormClass::kDigits;
  } else if (caseless_shape(width)) {
    f.cls = FormClass::kCaseless;
  }
  if (!f.fold_safe) return f;
  std::string folded = fold_string(replacement);
  f.folded.push_back(folded);
  if (f.cls == FormClass::kDigits) {
    // "(555) 555-0123" is also written "(555)555-0123" and "555-555-0123";
    // "Z123456(7)" also "Z123456 (7)" and "Z1234567".
    f.folded.push_back(without(folded, " "));
    f.folded.push_back(fold_string(without(folded, "()")));
    std::string spaced;
    for (size_t i = 0; i < folded.size(); ++i) {
      if (folded[i] == '(' && i > 0 && folded[i - 1] != ' ') spaced.push_back(' ');
      spaced.push_back(folded[i]);
    }
    f.folded.push_back(spaced);
  }
  std::sort(f.folded.begin(), f.folded.end());
  f.folded.erase(std::unique(f.folded.begin(), f.folded.end()), f.folded.end());
  f.folded.erase(std::remove(f.folded.begin(), f.folded.end(), std::string()), f.folded.end());
  return f;
}

std::string form_key(FormClass cls, std::string_view replacement) {
  switch (cls) {
    case FormClass::kDigits:
      return {};
    case FormClass::kCaseless:
      return lower_ascii(fold_width(replacement));
    case FormClass::kWidth:
      break;
  }
  return fold_width(replacement);
}

bool form_accepted(FormClass cls, std::string_view key, std::string_view written) {
  if (cls == FormClass::kDigits) return true;
  // Fold `written` character by character against the key, without copying.
  size_t k = 0;
  for (size_t i = 0; i < written.size();) {
    size_t len = 0;
    uint32_t cp = folded_char_at(written, i, len);
    if (cls == FormClass::kCaseless && cp >= 'A' && cp <= 'Z') cp += 32;
    i += len;
    if (cp < 0x80) {
      if (k >= key.size() || key[k] != static_cast<char>(cp)) return false;
      ++k;
      continue;
    }
    std::string one;
    utf8::append(one, cp);
    if (key.compare(k, one.size(), one) != 0) return false;
    k += one.size();
  }
  return k == key.size();
}

}  // namespace quelt
