#include "core/detect/table_choice.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/detect/languages.h"

namespace quelt {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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

// The listed words sorted, each with the lists it is in, and per first byte
// the range of those that start with it: a word is compared with the few
// listed words of its first letter rather than hashed.
struct ListedWord {
  std::string_view word;
  WordEvidence in;
};

struct WordIndex {
  std::vector<ListedWord> words;
  std::array<std::pair<uint16_t, uint16_t>, 256> by_first{};  // [begin, end) into words
  // Per first byte, the lengths of those words, a bit each: most words of a
  // text are ruled out before they are compared.
  std::array<uint64_t, 256> lengths{};
};

const WordIndex& word_index() {
  static const WordIndex index = [] {
    WordIndex x;
    for (std::string_view w : kGermanWords) x.words.push_back({w, {true, false}});
    for (std::string_view w : kPortugueseWords) x.words.push_back({w, {false, true}});
    std::sort(x.words.begin(), x.words.end(), [](const ListedWord& a, const ListedWord& b) { return a.word < b.word; });
    // A word on both lists is one entry that names both.
    std::vector<ListedWord> merged;
    for (const ListedWord& w : x.words) {
      if (!merged.empty() && merged.back().word == w.word) {
        merged.back().in.german = merged.back().in.german || w.in.german;
        merged.back().in.portuguese = merged.back().in.portuguese || w.in.portuguese;
      } else {
        merged.push_back(w);
      }
    }
    x.words = std::move(merged);
    for (size_t k = x.words.size(); k-- > 0;) {
      auto& range = x.by_first[static_cast<unsigned char>(x.words[k].word[0])];
      if (range.first == range.second) range.second = static_cast<uint16_t>(k + 1);
      range.first = static_cast<uint16_t>(k);
      x.lengths[static_cast<unsigned char>(x.words[k].word[0])] |= uint64_t{1} << x.words[k].word.size();
    }
    return x;
  }();
  return index;
}

// Which word lists a lower-cased ASCII word of text (a run of letters,
// digits and '-', trailing '-' dropped) belongs to; the lists are built once.
WordEvidence word_evidence(std::string_view text) {
  const WordIndex& index = word_index();
  // Per byte: 1 for an ASCII letter or digit, 2 for '-', else 0; one load a byte.
  static constexpr auto kWordByte = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = alnum(static_cast<char>(c)) ? 1 : c == '-' ? 2 : 0;
    return t;
  }();
  auto word_byte = [](char c) { return kWordByte[static_cast<unsigned char>(c)]; };
  WordEvidence out;
  const size_t n = text.size();
  char buf[64];
  for (size_t i = 0; i < n;) {
    if (word_byte(text[i]) != 1) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && word_byte(text[i]) != 0) ++i;
    size_t end = i;
    while (text[end - 1] == '-') --end;
    size_t len = end - start;
    // A label of a domain or an address ("example.com", "bob@para...") is no word of the text's language.
    if (start > 0 && (text[start - 1] == '.' || text[start - 1] == '@')) continue;
    if (len >= sizeof buf || ((index.lengths[static_cast<unsigned char>(lower(text[start]))] >> len) & 1) == 0) continue;
    for (size_t k = 0; k < len; ++k) buf[k] = lower(text[start + k]);
    std::string_view v(buf, len);
    auto [begin, stop] = index.by_first[static_cast<unsigned char>(buf[0])];
    for (size_t k = begin; k < stop; ++k) {
      if (index.words[k].word != v) continue;
      out.german = out.german || index.words[k].in.german;
      out.portuguese = out.portuguese || index.words[k].in.portuguese;
      break;
    }
    if (out.german && out.portuguese) return out;
  }
  return out;
}

// The letters and country codes that tell German and Portuguese text, and
// the country codes of Japan and Korea: every one starts with 0xC3 or '+', so
// two byte searches find them all.
struct MarkEvidence {
  bool german = false;      // ä ö ü ß Ä Ö Ü, or +49
  bool portuguese = false;  // ç ã õ é ê, or +55
  bool japan = false;       // +81
  bool korea = false;       // +82
};

MarkEvidence mark_evidence(std::string_view text) {
  MarkEvidence out;
  const size_t n = text.size();
  for (size_t i = text.find('\xC3'); i != std::string_view::npos && i + 1 < n; i = text.find('\xC3', i + 1)) {
    switch (static_cast<unsigned char>(text[i + 1])) {
      case 0xA4: case 0xB6: case 0xBC: case 0x9F: case 0x84: case 0x96: case 0x9C:
        out.german = true;
        break;
      case 0xA7: case 0xA3: case 0xB5: case 0xA9: case 0xAA:
        out.portuguese = true;
        break;
      default:
        break;
    }
  }
  for (size_t i = text.find('+'); i != std::string_view::npos && i + 2 < n; i = text.find('+', i + 1)) {
    std::string_view code = text.substr(i + 1, 2);
    out.german = out.german || code == "49";
    out.portuguese = out.portuguese || code == "55";
    out.japan = out.japan || code == "81";
    out.korea = out.korea || code == "82";
  }
  return out;
}

}  // namespace

std::vector<std::string> choose_tables(std::string_view text) {
  // As detect_languages names them, without building its list.
  const ScriptEvidence script = script_evidence(text);
  bool en = script.letters;
  const MarkEvidence marks = mark_evidence(text);
  bool ja = script.kana || marks.japan;
  bool ko = script.hangul || marks.korea;
  bool zh = !script.kana && !script.hangul && (script.ideographs || !script.letters);
  std::vector<std::string> out;
  out.reserve(8);  // every key it may name
  if (ja) out.emplace_back("ja");
  if (ko) out.emplace_back("ko");
  if (zh) out.emplace_back("zh");
  // Kanji without kana is as likely Japanese as Chinese ("連絡先：080-3850-4143").
  // Without kana the scan saw every character, so `ideographs` is exact here.
  if (zh && !ja && script.ideographs) out.insert(out.begin(), "ja");
  if (en) out.emplace_back("en");
  WordEvidence words;
  if (en) words = word_evidence(text);
  if (en && (marks.german || words.german)) out.emplace_back("de");
  if (en) {
    out.emplace_back("uk");
    out.emplace_back("in");
  }
  if (en && (marks.portuguese || words.portuguese)) out.emplace_back("br");
  if (out.empty()) out.emplace_back("zh");
  return out;
}

}  // namespace quelt
