// The package's detection tables: each built-in table (builtin_patterns.h)
// as amended by its supplementary document data/detect/<key>.toml, followed
// by that document's own records. A supplement may change or drop built-in
// records by position ([[amend]] record = N, 1-based, with any of pattern,
// validator, check_context, or drop = true) and add [[patterns]] records
// whose validators may be strict ones (strict_validators.h). The built-in
// tables themselves are never changed.
#pragma once

#include <span>
#include <string_view>

#include "core/detect/builtin_patterns.h"
#include "core/util/result.h"

namespace quelt {

// The records of the product table `key` (one of kTableKeys), in order:
// surviving built-in records, then supplementary ones; an empty span for an
// unknown key. Built once per process on first use (thread-safe); a
// malformed supplement gives an internal error naming it, on every call.
Result<std::span<const BuiltinPattern>> product_table(std::string_view key);

// Applies one supplementary document to a copy of a built-in table.
// Exposed for tests of the document format.
Result<std::vector<BuiltinPattern>> amend_table(std::string_view name, std::string_view supplement,
                                             std::span<const BuiltinPattern> builtin);

}  // namespace quelt
