// Script-based language detection: which built-in pattern tables a text needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// Languages present in valid UTF-8 `text`, from the scripts of its characters,
// in the fixed order "ja" (kana), "ko" (Hangul syllables), "zh" (CJK unified
// ideographs, only when there is neither kana nor Hangul), "en" (at least 3
// ASCII letters anywhere). Never empty: ["zh"] when nothing was found.
// `known_ascii` promises that every byte is ASCII, which lets the scan stop
// at the third letter. Never fails.
std::vector<std::string> detect_languages(std::string_view text, bool known_ascii = false);

// The scripts detect_languages reads its answer from. `ideographs` may stay
// false once both kana and Hangul were seen (the scan stops there); with
// known_ascii only `letters` is set. Never fails.
struct ScriptEvidence {
  bool kana = false;
  bool hangul = false;
  bool ideographs = false;  // CJK unified ideographs, U+4E00..U+9FFF
  bool letters = false;     // at least 3 ASCII letters
};
ScriptEvidence script_evidence(std::string_view text, bool known_ascii = false);

}  // namespace quelt
