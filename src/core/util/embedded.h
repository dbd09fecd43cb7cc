// Data documents compiled into the module from data/*.toml.
#pragma once

#include <optional>
#include <string_view>

namespace quelt {

// Returns the text of the document stored at data/<name>.toml (name without
// the extension, for example "fakers/zh"), or nullopt when there is none.
// The text lives for the whole process.
std::optional<std::string_view> embedded_document(std::string_view name);

}  // namespace quelt
