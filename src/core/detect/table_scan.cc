#include "core/detect/table_scan.h"

#include <utility>

#include "core/detect/patterns.h"
#include "core/detect/precision_rules.h"
#include "core/detect/product_tables.h"
#include "core/detect/strict_validators.h"
#include "core/detect/token_boundaries.h"

namespace quelt {
namespace {

// Pattern entries of a table (the compiled expressions are cached by the matcher).
std::vector<CallerPattern> specs_of(std::span<const BuiltinPattern> records) {
  std::vector<CallerPattern> specs;
  specs.reserve(records.size());
  for (const BuiltinPattern& d : records) {
    specs.push_back(CallerPattern{d.type, d.pattern, d.group, d.validator, d.check_context});
  }
  return specs;
}

}  // namespace

Result<std::vector<Entity>> scan_table(std::string_view text, std::string_view key, TableSet set) {
  bool product = set == TableSet::kProduct;
  auto records = product ? product_table(key) : builtin_table(key);
  if (!records.ok()) return records.error();
  std::vector<CallerPattern> specs = specs_of(*records);
  auto found = match_patterns(text, specs, product ? find_any_validator : find_validator);
  if (!found.ok() || !product) return found;
  return apply_precision_rules(text, drop_token_fragments(text, std::move(found).value()));
}

}  // namespace quelt
