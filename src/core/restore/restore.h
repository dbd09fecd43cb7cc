// Restore: puts the originals of a redaction key back into a text (a model's
// answer or the redacted text itself).
//
// Restoring is purely textual: every occurrence of a replacement is replaced,
// inside longer words too. Replacements are matched with a multi-string
// matcher, so keys of any size work (a regular-expression alternation of the
// replacements would hit the engine's pattern size limit after a few thousand
// entries). Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/result.h"

namespace quelt {

// Restores text with key (replacement -> original, pairwise distinct
// replacements) and optional aliases (fake -> other written forms of it):
// 1. with a display marker, strips it (see strip_display_markers);
// 2. an empty key returns the text as it is then;
// 3. each alias of a fake that is a replacement in key restores to that
//    fake's original, never overriding an existing entry;
// 4. without a display marker, a replacement directly followed by a run of
//    preset marker characters is restored and the run kept;
// 5. every other occurrence is restored, the longest replacement winning
//    where several start, an earlier start winning; restored text is not
//    scanned again;
// 6. when an original of key is a self-referential pronoun, the English
//    verb repair after "I" is applied.
// An empty replacement (or alias) never matches: it restores nothing.
// Fails (internal) only if the grammar rules report an engine error.
Result<std::string> restore(std::string_view text,
                            const std::vector<std::pair<std::string, std::string>>& key,
                            const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
                            std::optional<std::string_view> display_marker);

// The same, nullopt when the result is the text exactly as given (no marker
// stripped, nothing restored, no verb repair): a caller holding the text can
// then hand it back instead of a copy.
Result<std::optional<std::string>> restore_if_changed(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& key,
    const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
    std::optional<std::string_view> display_marker);

// Whether restore(text, key, aliases, display_marker) gives exactly
// `expected`, without holding the restored text.
Result<bool> restores_to(std::string_view text,
                         const std::vector<std::pair<std::string, std::string>>& key,
                         const std::vector<std::pair<std::string, std::vector<std::string>>>* aliases,
                         std::optional<std::string_view> display_marker, std::string_view expected);

}  // namespace quelt
