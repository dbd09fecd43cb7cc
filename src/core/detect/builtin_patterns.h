// The built-in pattern tables: one ordered list of pattern records per key, stored
// as data documents (data/patterns/<key>.toml) compiled into the module.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/validators.h"
#include "core/util/result.h"

namespace quelt {

// One built-in pattern. Fields in the order the tables document them.
struct BuiltinPattern {
  std::string type;                      // entity type, such as "phone"
  std::string label;                     // replacement label, such as "[PHONE REDACTED]"
  std::string pattern;                   // regular expression (dialect of core/regex.h)
  std::optional<std::string> validator;  // name for find_validator
  std::optional<std::string> group;      // named group holding the value
  bool check_context = false;
  std::string description;
};

// The table keys, in loading order.
inline constexpr std::string_view kTableKeys[] = {"shared", "zh", "en", "ja", "ko",
                                                  "de",     "uk", "in", "br"};

// The records of the table named exactly `key` (byte comparison), in table
// order; an empty span when no table has that key. The documents are
// parsed together on the first call, once per process (thread-safe), and the
// records live until the process ends. A document that fails to parse gives
// an internal error naming it, on this and every later call.
Result<std::span<const BuiltinPattern>> builtin_table(std::string_view key);

// Tables by key, each in table order.
using TableRegistry = std::map<std::string, std::vector<BuiltinPattern>, std::less<>>;

// Runs `load`; a document error thrown while parsing becomes an internal error
// that starts with `what`.
Result<TableRegistry> load_registry(std::string_view what, Result<TableRegistry> (*load)());

// The records of table `key` in a loaded registry (an empty span when it has no such table).
Result<std::span<const BuiltinPattern>> table_in(const Result<TableRegistry>& registry, std::string_view key);

// Parses one pattern document; `name` only labels the error message, and
// `lookup` decides which validator names exist.
Result<std::vector<BuiltinPattern>> parse_pattern_document(
    std::string_view name, std::string_view text,
    Validator (*lookup)(std::string_view name) = find_validator);

}  // namespace quelt
