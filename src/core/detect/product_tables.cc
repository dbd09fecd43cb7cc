#include "core/detect/product_tables.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/detect/strict_validators.h"
#include "core/util/embedded.h"
#include "core/util/toml_document.h"

namespace quelt {
namespace {

using Registry = TableRegistry;

Error doc_error(std::string_view name, const std::string& detail) {
  return Error::internal("supplementary document '" + std::string(name) + "' is malformed: " + detail);
}

Result<Registry> load_all() {
  Registry registry;
  for (std::string_view key : kTableKeys) {
    auto builtin = builtin_table(key);
    if (!builtin.ok()) return builtin.error();
    std::string name = "detect/" + std::string(key);
    auto text = embedded_document(name);
    if (!text) {
      registry.emplace(std::string(key), std::vector<BuiltinPattern>(builtin->begin(), builtin->end()));
      continue;
    }
    auto amended = amend_table(name, *text, *builtin);
    if (!amended.ok()) return amended.error();
    registry.emplace(std::string(key), std::move(amended).value());
  }
  return registry;
}

}  // namespace

Result<std::vector<BuiltinPattern>> amend_table(std::string_view name, std::string_view supplement,
                                             std::span<const BuiltinPattern> builtin) {
  Result<toml::table> doc = parse_toml(name, supplement);
  if (!doc) return doc.error();
  const toml::table& root = *doc;
  std::vector<BuiltinPattern> records(builtin.begin(), builtin.end());
  std::vector<bool> dropped(records.size(), false);
  if (const toml::array* amends = root.get_as<toml::array>("amend")) {
    size_t index = 0;
    for (const toml::node& node : *amends) {
      std::string at = "amendment " + std::to_string(++index);
      const toml::table* a = node.as_table();
      if (a == nullptr) return doc_error(name, at + " is not a table");
      const auto* rec = a->get_as<int64_t>("record");
      if (rec == nullptr || rec->get() < 1 || static_cast<size_t>(rec->get()) > records.size()) {
        return doc_error(name, at + " needs a 'record' between 1 and the table's length");
      }
      BuiltinPattern& d = records[static_cast<size_t>(rec->get()) - 1];
      for (const auto& [k, v] : *a) {
        std::string_view key = k.str();
        if (key == "record") continue;
        if (key == "drop" && v.as_boolean() != nullptr) {
          dropped[static_cast<size_t>(rec->get()) - 1] = v.as_boolean()->get();
        } else if (key == "pattern" && v.as_string() != nullptr) {
          d.pattern = v.as_string()->get();
        } else if (key == "validator" && v.as_string() != nullptr) {
          if (find_any_validator(v.as_string()->get()) == nullptr) {
            return doc_error(name, at + " names an unknown validator");
          }
          d.validator = v.as_string()->get();
        } else if (key == "check_context" && v.as_boolean() != nullptr) {
          d.check_context = v.as_boolean()->get();
        } else {
          return doc_error(name, at + " has the unknown or mistyped key '" + std::string(key) + "'");
        }
      }
    }
  }
  std::vector<BuiltinPattern> out;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!dropped[i]) out.push_back(std::move(records[i]));
  }
  if (root.get("patterns") != nullptr) {
    auto extra = parse_pattern_document(name, supplement, find_any_validator);
    if (!extra.ok()) return extra.error();
    for (BuiltinPattern& d : *extra) out.push_back(std::move(d));
  }
  return out;
}

Result<std::span<const BuiltinPattern>> product_table(std::string_view key) {
  static const Result<Registry> registry = load_registry("supplementary documents", load_all);
  return table_in(registry, key);
}

}  // namespace quelt
