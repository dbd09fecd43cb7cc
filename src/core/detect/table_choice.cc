#include "core/detect/table_choice.h"

#include <algorithm>
#include <initializer_list>

#include "core/detect/languages.h"

namespace quelt {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when `word` (lower-case ASCII) occurs in text at a word start, case
// ignored, followed by something that is not an ASCII letter or digit.
bool has_word(std::string_view text, std::string_view word) {
  if (word.empty() || text.size() < word.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (lower(text[i]) != word[0]) continue;
    if (i > 0 && alnum(text[i - 1])) continue;
    size_t k = 1;
    while (k < word.size() && lower(text[i + k]) == word[k]) ++k;
    if (k < word.size()) continue;
    size_t after = i + word.size();
    if (after < text.size() && alnum(text[after])) continue;
    return true;
  }
  return false;
}

bool has_any_word(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return has_word(text, w); });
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

bool german(std::string_view text) {
  return has_any(text, {"ä", "ö", "ü", "ß", "Ä", "Ö", "Ü", "+49", "0049"}) ||
         has_any_word(text, {"und", "der", "die", "das", "ist", "nicht", "ich", "mit", "sie",
                             "bitte", "unter", "mein", "meine", "ihre", "telefon", "handy",
                             "steuer-id", "steuernummer", "steuerliche", "steuer", "identifikationsnummer",
                             "steuer-identifikationsnummer", "steueridentifikationsnummer", "geboren", "geburtsdatum",
                             "herr", "frau", "strasse", "wohnt", "erreichen", "rufen"});
}

bool portuguese(std::string_view text) {
  return has_any(text, {"ç", "ã", "õ", "é", "ê", "+55"}) ||
         has_any_word(text, {"meu", "minha", "seu", "sua", "telefone", "celular", "contato",
                             "cpf", "cnpj", "nascimento", "nascido", "nascida", "para", "com",
                             "uma", "nao", "voce", "ligue", "endereco", "obrigado", "obrigada", "em",
                             "nasci", "nasceu", "sou", "moro", "meus", "minhas"});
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
  if (en && german(text)) out.emplace_back("de");
  if (en) {
    out.emplace_back("uk");
    out.emplace_back("in");
  }
  if (en && portuguese(text)) out.emplace_back("br");
  if (out.empty()) out.emplace_back("zh");
  return out;
}

}  // namespace quelt
