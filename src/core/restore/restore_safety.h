// The restore safety check: compares a model's answer with the redacted text
// it was given and the redaction key, and warns about replacements that the
// answer uses suspiciously. It only reports; it changes nothing. Only the
// key's replacements are read, never its originals. Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/result.h"

namespace quelt {

// Warnings, per key entry in key order: "Pseudonym '{}' appears {}x in LLM
// output but only {}x in redacted input — possible injection" when the
// answer holds more non-overlapping occurrences than the input, then "Pseudonym
// '{}' near danger pattern '{}' — possible exfiltration" for the first
// occurrence whose 100-code-point window holds an e-mail address, a web
// address or a sending verb; last, "LLM output contains {} additional
// reserved-range value(s) not in input — possible hallucination or
// fabrication" when the reserved-range scanner finds more values in the
// answer than in the input. Empty replacements are skipped. Fails (internal)
// only when a built-in pattern or pool cannot be built.
Result<std::vector<std::string>> check_restore_safety(
    std::string_view redacted, std::string_view llm_output,
    const std::vector<std::pair<std::string, std::string>>& key);

}  // namespace quelt
