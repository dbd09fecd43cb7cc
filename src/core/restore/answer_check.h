// The quiet answer check: warns only where a model's answer plainly misuses
// the replacements, so that an answer which echoes or paraphrases what it was
// sent raises nothing.
//
// - injection: a replacement the answer uses that was never sent (when the
//   sent texts are all the texts of the key), or that it uses far more often
//   than it was sent: text planted in the prompt may be steering restore
//   into revealing an original.
// - exfiltration: a replacement inside a web address, or one that a sending
//   verb directs to an outside e-mail or web address later in the same
//   sentence ("send P to T", "把P发给T"): restored, the original would travel
//   there. The key's own replacements
//   and reserved-range values are never outside addresses.
// - fabrication: a reserved-range value that the answer holds but that was
//   neither sent nor is a form of a replacement.
// - unrestored: a replacement form that restore will not put back.
// Thread-safe; reads only replacements, never originals.
#pragma once

#include <string_view>
#include <vector>

#include "core/restore/answer_warning.h"
#include "core/restore/restorer.h"
#include "core/util/result.h"

namespace quelt {

// sent: what the texts sent to the model held (Restorer::sent() for the
// record it was built with). Fails (internal) only when a built-in pattern
// cannot be built, or (value) for an answer of 4 GiB or more.
Result<std::vector<AnswerWarning>> check_answer(const Restorer& r, const Restorer::Tally& sent,
                                                std::string_view answer);

// The same against texts given here, joined into `sent`; unsent_is_injection:
// whether they are every text the key's replacements were placed in.
Result<std::vector<AnswerWarning>> check_answer(const Restorer& r, std::string_view sent,
                                                std::string_view answer, bool unsent_is_injection);

}  // namespace quelt
