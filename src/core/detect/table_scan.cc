#include "core/detect/table_scan.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/detect/patterns.h"
#include "core/detect/precision_rules.h"
#include "core/detect/product_tables.h"
#include "core/detect/strict_validators.h"
#include "core/detect/token_boundaries.h"

namespace quelt {
namespace {

using Specs = std::vector<CallerPattern>;

Specs specs_of(std::span<const BuiltinPattern> records) {
  Specs specs;
  specs.reserve(records.size());
  for (const BuiltinPattern& d : records) {
    specs.push_back(CallerPattern{d.type, d.pattern, d.group, d.validator, d.check_context});
  }
  return specs;
}

// The pattern entries of every table of one set, built once: a call per short
// message would otherwise copy every pattern text of the table.
Result<const Specs*> table_specs(std::string_view key, TableSet set) {
  struct All {
    Result<std::map<std::string, Specs, std::less<>>> tables = Error::internal("unset");
  };
  auto build = [](TableSet which) {
    All all;
    std::map<std::string, Specs, std::less<>> tables;
    for (std::string_view k : kTableKeys) {
      auto records = which == TableSet::kProduct ? product_table(k) : builtin_table(k);
      if (!records.ok()) {
        all.tables = records.error();
        return all;
      }
      tables.emplace(std::string(k), specs_of(*records));
    }
    all.tables = std::move(tables);
    return all;
  };
  static const All product = build(TableSet::kProduct);
  static const All builtin = build(TableSet::kBuiltin);
  const All& all = set == TableSet::kProduct ? product : builtin;
  if (!all.tables.ok()) return all.tables.error();
  static const Specs kNone;
  auto it = all.tables->find(key);
  return it == all.tables->end() ? &kNone : &it->second;
}

}  // namespace

Result<std::vector<Entity>> scan_table(std::string_view text, std::string_view key, TableSet set) {
  bool product = set == TableSet::kProduct;
  auto specs = table_specs(key, set);
  if (!specs.ok()) return specs.error();
  auto found = match_patterns(text, **specs, product ? find_any_validator : find_validator);
  if (!found.ok() || !product) return found;
  return apply_precision_rules(text, drop_token_fragments(text, std::move(found).value()));
}

}  // namespace quelt
