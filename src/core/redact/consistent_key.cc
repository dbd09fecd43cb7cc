#include "core/redact/consistent_key.h"

#include <optional>
#include <unordered_set>

#include "core/fake/consistent_code.h"

namespace quelt {

Result<KeyEntries> consistent_key(const std::vector<Entity>& entities,
                                  const std::unordered_map<std::string, TypeInfo>& type_info,
                                  const std::function<bool(const std::string&)>& is_earlier,
                                  const SaltInput& salt) {
  KeyEntries out;
  std::unordered_set<std::string_view> chosen;
  std::optional<std::string> resolved;
  for (const Entity& e : entities) {
    auto it = type_info.find(e.type);
    if (it == type_info.end() || it->second.strategy != "consistent") continue;
    if (chosen.contains(e.text) || is_earlier(e.text)) continue;
    if (!resolved) {
      Result<std::string> s = resolve_salt(salt);
      if (!s) return s.error();
      resolved = std::move(*s);
    }
    chosen.insert(e.text);
    out.emplace_back(consistent_code(e.text, e.type, it->second.prefix, *resolved), e.text);
  }
  return out;
}

}  // namespace quelt
