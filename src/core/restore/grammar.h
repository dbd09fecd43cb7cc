// English verb agreement around replaced first-person pronouns.
//
// Normalization turns first-person verb forms after a pseudonym code
// ("P-1 am") into third-person forms ("P-1 is") before a text goes to a
// model; restoration turns third-person forms after a restored "I"
// ("I is") back. The rules are fixed regular expressions, compiled once on
// first use and shared read-only; every function is thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"

namespace quelt {

// The ten self-referential pronouns, in order: I me my mine myself we us our
// ours ourselves.
const std::vector<std::string>& self_ref_pronouns();

// Exact, case-sensitive membership in self_ref_pronouns() ("Me" is not).
bool is_self_ref_pronoun(std::string_view value);

// When some key value is a self-referential pronoun, applies the six
// normalization rules in order (each a replace-all); otherwise returns text
// unchanged. Fails (internal) only if the engine reports an error.
Result<std::string> normalize_grammar_en(std::string_view text,
                                         const std::vector<std::string>& key_values);

// Applies the four restoration rules in order ("I is" -> "I am", "I has",
// "I does", "I doesn't"), unconditionally. Fails (internal) only if the
// engine reports an error.
Result<std::string> restore_grammar_en(std::string_view text);

}  // namespace quelt
