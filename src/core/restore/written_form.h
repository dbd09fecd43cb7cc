// Written forms: the text as a tolerant matcher sees it. Models rewrite the
// values they are given (full-width digits, capitals, digits regrouped with
// spaces, dashes or dots); folding both the replacements and the answer the
// same way lets one literal search find every such form.
//
// The fold maps full-width ASCII (U+FF01..U+FF5E) and the ideographic space
// to ASCII, ASCII letters to lower case, and drops a run of at most three
// grouping separators (spaces, dashes, dots) that stands between two digits.
// Everything else is copied unchanged. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// A folded text and the way back to its source. Most characters fold to
// themselves byte for byte, so the map keeps only the places where the
// offset between the two changes.
class FoldedText {
 public:
  std::string text;
  // Source bytes [0, stable_end) are folded for good. When the source may
  // still grow (see fold_written_form), a separator run at its end after a
  // digit is left out: whether it is dropped depends on what follows.
  size_t stable_end = 0;

  // Start of the source character that produced byte i of text (i < size).
  // For a byte inside a character copied unchanged, the matching source byte.
  size_t source_of(size_t i) const;
  // The same, starting the search from *hint (a break index), which it
  // updates: cheap for queries in increasing order.
  size_t source_of(size_t i, size_t& hint) const;
  // The first byte of text whose source is at or after source byte pos.
  size_t folded_of(size_t pos) const;

 private:
  friend FoldedText fold_written_form(std::string_view source, bool open_end, bool keep_case);
  struct Break {
    uint32_t folded;
    uint32_t source;
  };
  std::vector<Break> breaks_;  // from here on, source = folded + (source - folded)
};

// Folds source. With open_end, the source is a prefix of a longer text and a
// trailing separator run after a digit is not folded yet. With keep_case,
// letters keep their case (for patterns that tell capitals apart). Sources
// of 4 GiB or more are not supported (the caller checks).
FoldedText fold_written_form(std::string_view source, bool open_end = false, bool keep_case = false);

// Folds one string on its own (a replacement, or a stretch of the source).
std::string fold_string(std::string_view s);

// Width fold only (full-width ASCII and the ideographic space to ASCII);
// case and separators are kept.
std::string fold_width(std::string_view s);

// The code point at byte i of s after the width fold, and its length in bytes.
uint32_t folded_char_at(std::string_view s, size_t i, size_t& len);

// The code point that ends just before byte i of s, after the width fold (0 at
// the start of s).
uint32_t folded_char_before(std::string_view s, size_t i);

// True for characters that continue a word for the purpose of boundaries:
// ASCII letters, digits and underscore, and the letters of alphabetic
// scripts written with spaces (Latin, Greek, Cyrillic). Ideographs, kana and
// hangul are not: those scripts run words together.
bool is_word_char(uint32_t cp);

// A grouping separator: space, tab, no-break and thin spaces, hyphen-minus,
// the Unicode hyphens and dashes, the minus sign, the full stop and the
// middle dot.
bool is_group_separator(uint32_t cp);

}  // namespace quelt
