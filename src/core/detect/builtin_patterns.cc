#include "core/detect/builtin_patterns.h"

#include <map>
#include <utility>

#include "core/detect/validators.h"
#include "core/util/toml_document.h"

namespace quelt {
namespace {

using Registry = TableRegistry;

Error doc_error(std::string_view name, const std::string& detail) {
  return Error::internal("pattern document '" + std::string(name) + "' is malformed: " + detail);
}

// Reads a required string field of one record.
bool read_text(const toml::table& rec, std::string_view key, std::string& out) {
  const auto* v = rec.get_as<std::string>(key);
  if (v == nullptr) return false;
  out = v->get();
  return true;
}

// The records of one parsed pattern document, checked field by field.
Result<std::vector<BuiltinPattern>> read_pattern_records(std::string_view name,
                                                         const toml::table& root,
                                                         Validator (*lookup)(std::string_view)) {
  const toml::array* list = root.get_as<toml::array>("patterns");
  if (list == nullptr) return doc_error(name, "no [[patterns]] records");
  std::vector<BuiltinPattern> out;
  out.reserve(list->size());
  size_t index = 0;
  for (const toml::node& node : *list) {
    ++index;
    std::string at = "record " + std::to_string(index);
    const toml::table* rec = node.as_table();
    if (rec == nullptr) return doc_error(name, at + " is not a table");
    for (const auto& [k, v] : *rec) {
      static constexpr std::string_view kKnown[] = {"type", "label", "pattern", "validator",
                                                    "group", "check_context", "description"};
      bool known = false;
      for (std::string_view kk : kKnown) known = known || kk == k.str();
      if (!known) return doc_error(name, at + " has the unknown key '" + std::string(k.str()) + "'");
    }
    BuiltinPattern d;
    if (!read_text(*rec, "type", d.type)) return doc_error(name, at + " needs a string 'type'");
    if (!read_text(*rec, "label", d.label)) return doc_error(name, at + " needs a string 'label'");
    if (!read_text(*rec, "pattern", d.pattern)) {
      return doc_error(name, at + " needs a string 'pattern'");
    }
    if (!read_text(*rec, "description", d.description)) {
      return doc_error(name, at + " needs a string 'description'");
    }
    // A validator is a registered name, or false to state that there is none.
    if (const toml::node* v = rec->get("validator")) {
      if (const auto* s = v->as_string()) {
        if (lookup(s->get()) == nullptr) {
          return doc_error(name, at + " names the unknown validator '" + s->get() + "'");
        }
        d.validator = s->get();
      } else if (const auto* b = v->as_boolean(); b == nullptr || b->get()) {
        return doc_error(name, at + ": 'validator' must be a validator name or false");
      }
    }
    if (const toml::node* g = rec->get("group")) {
      const auto* s = g->as_string();
      if (s == nullptr) return doc_error(name, at + ": 'group' must be a string");
      d.group = s->get();
    }
    if (const toml::node* c = rec->get("check_context")) {
      const auto* b = c->as_boolean();
      if (b == nullptr) return doc_error(name, at + ": 'check_context' must be a boolean");
      d.check_context = b->get();
    }
    out.push_back(std::move(d));
  }
  return out;
}

Result<Registry> load_all() {
  Registry registry;
  for (std::string_view key : kTableKeys) {
    std::string name = "patterns/" + std::string(key);
    Result<toml::table> doc = load_toml(name);
    if (!doc) return doc.error();
    auto records = read_pattern_records(name, *doc, find_validator);
    if (!records.ok()) return records.error();
    registry.insert_or_assign(std::string(key), std::move(records).value());
  }
  return registry;
}

}  // namespace

Result<std::vector<BuiltinPattern>> parse_pattern_document(std::string_view name,
                                                           std::string_view text,
                                                           Validator (*lookup)(std::string_view)) {
  Result<toml::table> doc = parse_toml(name, text);
  if (!doc) return doc.error();
  return read_pattern_records(name, *doc, lookup);
}

Result<TableRegistry> load_registry(std::string_view what, Result<TableRegistry> (*load)()) {
  try {
    return load();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return Error::internal(std::string(what) + ": " + e.what());
  }
}

Result<std::span<const BuiltinPattern>> table_in(const Result<TableRegistry>& registry, std::string_view key) {
  if (!registry.ok()) return registry.error();
  auto it = registry->find(key);
  if (it == registry->end()) return std::span<const BuiltinPattern>();
  return std::span<const BuiltinPattern>(it->second);
}

Result<std::span<const BuiltinPattern>> builtin_table(std::string_view key) {
  static const Result<Registry> registry = load_registry("pattern documents", load_all);
  return table_in(registry, key);
}

}  // namespace quelt
