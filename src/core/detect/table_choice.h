// Which detection tables a text needs, from evidence in the text itself
// rather than from its script alone: Latin-script German, Portuguese, UK or
// Indian text needs its national table as much as English does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// The table keys (besides "shared") to run over valid UTF-8 `text`, in the
// order ja, ko, zh, en, de, uk, in, br:
// - ja, ko, zh, en as detect_languages (languages.h) finds them by script;
// - with en: uk and in as well (their numbers are written in English text
//   and their patterns are anchored by prefixes or checksums);
// - de and br when the text holds common words of the language (whole ASCII
//   words, case ignored, none right after '.' or '@' as in "example.com"),
//   its accented letters, or its country code (+49, +55);
// - ja also with zh (text in CJK ideographs alone may be Japanese), and ja
//   and ko when their country codes (+81, +82) appear.
// Never empty. Never fails.
std::vector<std::string> choose_tables(std::string_view text);

}  // namespace quelt
