#include "core/restore/sent_record.h"

#include <algorithm>

namespace quelt {
namespace {

// The characters an e-mail address of the answer check is made of.
bool is_email_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '+' || c == '-' || c == '@';
}

// ASCII bytes that end a web address of the answer check (it excludes these
// and perhaps more, so a stretch cut only here holds every address whole).
bool ends_address(unsigned char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case '<': case '>': case '"': case '\'': case '`': case '[': case ']':
    case '{': case '}': case '|': case '\\': case '^':
      return true;
    default:
      return false;
  }
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Byte offset of the first "http://" or "https://" (any case) in s, or npos.
size_t first_scheme(std::string_view s) {
  for (size_t i = s.find("://"); i != std::string_view::npos; i = s.find("://", i + 1)) {
    for (size_t len : {4u, 5u}) {
      if (i < len) continue;
      std::string_view scheme = s.substr(i - len, len);
      std::string low;
      for (char c : scheme) low += lower(c);
      if (low == (len == 4 ? "http" : "https")) return i - len;
    }
  }
  return std::string_view::npos;
}

}  // namespace

SentUse& SentRecord::entry(size_t i) {
  if (i >= entries.size()) entries.resize(i + 1);
  return entries[i];
}

void SentRecord::tidy() {
  for (auto* list : {&reserved, &addresses}) {
    std::sort(list->begin(), list->end());
    list->erase(std::unique(list->begin(), list->end()), list->end());
  }
}

void address_stretches(std::string_view text, std::vector<std::string>& out) {
  // E-mail addresses: whole runs of their characters that hold an "@".
  for (size_t i = 0; i < text.size();) {
    if (!is_email_char(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_email_char(static_cast<unsigned char>(text[j]))) ++j;
    std::string_view run = text.substr(i, j - i);
    if (run.find('@') != std::string_view::npos) out.emplace_back(run);
    i = j;
  }
  // Web addresses: runs up to a byte that ends one, from their first scheme on.
  for (size_t at = text.find("://"); at != std::string_view::npos;) {
    size_t s = at, e = at;
    while (s > 0 && !ends_address(static_cast<unsigned char>(text[s - 1]))) --s;
    while (e < text.size() && !ends_address(static_cast<unsigned char>(text[e]))) ++e;
    std::string_view run = text.substr(s, e - s);
    size_t scheme = first_scheme(run);
    if (scheme != std::string_view::npos) out.emplace_back(run.substr(scheme));
    at = text.find("://", e);
  }
}

bool in_stretches(const std::vector<std::string>& stretches, std::string_view s) {
  for (const std::string& t : stretches) {
    if (t.size() >= s.size() && t.find(s) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quelt
