#include "core/detect/table_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_set>

#include "core/detect/languages.h"

namespace quelt {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_any(std::string_view text, std::initializer_list<std::string_view> pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

// True when text holds a CJK unified ideograph (U+4E00..U+9FFF): three bytes
// E4 B8 80 .. E9 BF BF in UTF-8.
bool has_ideograph(std::string_view text) {
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0xE4 && b <= 0xE9 && (b > 0xE4 || static_cast<unsigned char>(text[i + 1]) >= 0xB8)) return true;
  }
  return false;
}

constexpr std::string_view kGermanWords[] = {
    "und", "der", "die", "das", "ist", "nicht", "ich", "mit", "sie",
    "bitte", "unter", "mein", "meine", "ihre", "telefon", "handy",
    "steuer-id", "steuernummer", "steuerliche", "steuer", "identifikationsnummer",
    "steuer-identifikationsnummer", "steueridentifikationsnummer", "geboren", "geburtsdatum",
    "herr", "frau", "strasse", "wohnt", "erreichen", "rufen"};
constexpr std::string_view kPortugueseWords[] = {
    "meu", "minha", "seu", "sua", "telefone", "celular", "contato",
    "cpf", "cnpj", "nascimento", "nascido", "nascida", "para", "com",
    "uma", "nao", "voce", "ligue", "endereco", "obrigado", "obrigada", "em",
    "nasci", "nasceu", "sou", "moro", "meus", "minhas"};

struct WordEvidence {
  bool german = false;
  bool portuguese = false;
};

// Which word lists a lower-cased ASCII word of text (a run of letters,
// digits and '-', trailing '-' dropped) belongs to; the lists are built once.
WordEvidence word_evidence(std::string_view text) {
  static const std::unordered_set<std::string_view> de(std::begin(kGermanWords), std::end(kGermanWords));
  static const std::unordered_set<std::string_view> pt(std::begin(kPortugueseWords), std::end(kPortugueseWords));
  // Per first byte, the lengths of listed words that start with it: most
  // words of a text are ruled out before they are hashed.
  static const auto lengths = [] {
    std::array<uint64_t, 256> m{};
    auto add = [&m](const auto& list) {
      for (std::string_view w : list) m[static_cast<unsigned char>(w[0])] |= uint64_t{1} << w.size();
    };
    add(kGermanWords);
    add(kPortugueseWords);
    return m;
  }();
  WordEvidence out;
  const size_t n = text.size();
  char buf[64];
  for (size_t i = 0; i < n;) {
    if (!alnum(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && (alnum(text[i]) || text[i] == '-')) ++i;
    size_t end = i;
    while (text[end - 1] == '-') --end;
    size_t len = end - start;
    if (len >= sizeof buf || ((lengths[static_cast<unsigned char>(lower(text[start]))] >> len) & 1) == 0) continue;
    for (size_t k = 0; k < len; ++k) buf[k] = lower(text[start + k]);
    std::string_view v(buf, len);
    out.german = out.german || de.contains(v);
    out.portuguese = out.portuguese || pt.contains(v);
    if (out.german && out.portuguese) return out;
  }
  return out;
}

bool german(std::string_view text, const WordEvidence& words) {
  return has_any(text, {"ä", "ö", "ü", "ß", "Ä", "Ö", "Ü", "+49"}) || words.german;
}

bool portuguese(std::string_view text, const WordEvidence& words) {
  return has_any(text, {"ç", "ã", "õ", "é", "ê", "+55"}) || words.portuguese;
}

}  // namespace

std::vector<std::string> choose_tables(std::string_view text) {
  std::vector<std::string> script = detect_languages(text);
  auto has = [&](std::string_view k) { return std::find(script.begin(), script.end(), k) != script.end(); };
  bool en = has("en");
  bool ja = has("ja") || text.find("+81") != std::string_view::npos;
  bool ko = has("ko") || text.find("+82") != std::string_view::npos;
  bool zh = has("zh");
  std::vector<std::string> out;
  if (ja) out.emplace_back("ja");
  if (ko) out.emplace_back("ko");
  if (zh) out.emplace_back("zh");
  // Kanji without kana is as likely Japanese as Chinese ("連絡先：080-3850-4143").
  if (zh && !ja && has_ideograph(text)) out.insert(out.begin(), "ja");
  if (en) out.emplace_back("en");
  WordEvidence words;
  if (en) words = word_evidence(text);
  if (en && german(text, words)) out.emplace_back("de");
  if (en) {
    out.emplace_back("uk");
    out.emplace_back("in");
  }
  if (en && portuguese(text, words)) out.emplace_back("br");
  if (out.empty()) out.emplace_back("zh");
  return out;
}

}  // namespace quelt
