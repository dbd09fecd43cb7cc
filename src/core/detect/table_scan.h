// One table over one text, as the package's detection runs it: the product
// table (product_tables.h) with the strict validators, then the token and
// precision rules; or, for callers who need the module's contract, exactly
// the built-in table through the module's own matcher.
#pragma once

#include <string_view>
#include <vector>

#include "core/detect/entity.h"
#include "core/util/result.h"

namespace quelt {

enum class TableSet {
  kBuiltin,  // builtin_table, find_validator, no further rules
  kProduct,  // product_table, find_any_validator, drop_token_fragments, apply_precision_rules
};

// The matches of table `key` over valid UTF-8 `text`, sorted by start as
// match_patterns sorts them. An unknown key gives no matches. Fails as
// match_patterns fails, or with the internal error of a malformed table.
Result<std::vector<Entity>> scan_table(std::string_view text, std::string_view key, TableSet set);

}  // namespace quelt
