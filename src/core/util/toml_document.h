// The one reader of the TOML data documents.
#pragma once

#include <string_view>

// Debian installs the header as toml.h, upstream as toml.hpp.
#if __has_include(<toml++/toml.hpp>)
#include <toml++/toml.hpp>
#else
#include <toml++/toml.h>
#endif

#include "core/util/result.h"

namespace quelt {

// Parses text as TOML. On a syntax error fails (kInternal) with
// "data/<name>: <description> at line L, column C"; name only labels the
// message.
Result<toml::table> parse_toml(std::string_view name, std::string_view text);

// Parses the embedded document data/<name>.toml (embedded.h); a document
// missing from the build fails (kInternal) like a syntax error does.
Result<toml::table> load_toml(std::string_view name);

}  // namespace quelt
