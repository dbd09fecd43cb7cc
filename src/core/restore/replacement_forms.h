// Replacement forms: how tolerant a restore may be with one replacement,
// and the folded strings (see written_form.h) under which it is looked for.
//
// A replacement falls into one of three classes by its shape alone:
// - digits: a number of at least seven digits, possibly grouped with spaces,
//   dashes, dots or parentheses, with at most two leading capitals, a leading
//   "+" or a trailing check letter X (phones, identity and card numbers,
//   passports). Any grouping, full-width digits and any letter case match.
// - caseless: an e-mail, MAC or IPv6 address (ASCII, no spaces, with "@" or
//   ":"). Any letter case and full-width characters match; the characters
//   themselves must stand as written.
// - width: everything else (pseudonym codes, labels, masks, names). Only the
//   full-width variants of its characters match.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelt {

enum class FormClass { kWidth, kCaseless, kDigits };

struct ReplacementForms {
  FormClass cls = FormClass::kWidth;
  std::vector<std::string> folded;  // distinct, non-empty
  // False when the replacement begins or ends with a grouping separator:
  // folding a text can drop such a character next to a digit, so the
  // replacement is looked for as written instead.
  bool fold_safe = true;
};

ReplacementForms replacement_forms(std::string_view replacement);

// What a written form is compared with: the replacement width-folded, and
// lower-cased too for the caseless class (empty for the digits class).
std::string form_key(FormClass cls, std::string_view replacement);

// True when `written` (a stretch of an answer) is an acceptable form of a
// replacement of class cls with form_key `key`, given that both fold to one
// of its forms.
bool form_accepted(FormClass cls, std::string_view key, std::string_view written);

}  // namespace quelt
