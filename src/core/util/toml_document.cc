#include "core/util/toml_document.h"

#include <string>

#include "core/util/embedded.h"

namespace quelt {
namespace {

Error document_error(std::string_view name, const toml::parse_error& err) {
  const toml::source_position& at = err.source().begin;
  return Error::internal("data/" + std::string(name) + ": " + std::string(err.description()) +
                         " at line " + std::to_string(at.line) + ", column " +
                         std::to_string(at.column));
}

}  // namespace

Result<toml::table> parse_toml(std::string_view name, std::string_view text) {
  std::string source = "data/" + std::string(name);
#if TOML_EXCEPTIONS
  try {
    return toml::parse(text, source);
  } catch (const toml::parse_error& err) {
    return document_error(name, err);
  }
#else
  toml::parse_result parsed = toml::parse(text, source);
  if (!parsed) return document_error(name, parsed.error());
  return std::move(parsed).table();
#endif
}

Result<toml::table> load_toml(std::string_view name) {
  std::optional<std::string_view> text = embedded_document(name);
  if (!text) {
    return Error::internal("data/" + std::string(name) + ": the document is missing from the build");
  }
  return parse_toml(name, *text);
}

}  // namespace quelt
