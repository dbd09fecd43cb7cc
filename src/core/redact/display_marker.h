// Display markers: a short mark appended after every fake value so that a
// human reader does not take it for real data, and its removal.
//
// A marker argument is absent or a string; a string equal to a preset
// name ("circled_f", "superscript_s", "asterisk", "chinese", "none") selects
// that preset's marker, any other string is the marker itself. An empty
// marker switches marking off. All functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// The marker used when none is given: U+24D5 CIRCLED LATIN SMALL LETTER F.
inline constexpr std::string_view kDefaultMarker = "\u24D5";

// Resolves a marker argument: nullopt gives the default, a preset name its
// marker ("" for "none"), anything else itself.
std::string resolve_marker(std::optional<std::string_view> marker);

// Appends the resolved marker after every occurrence of a fake in text, the
// longest fake winning where several start and an earlier start winning over
// a later one; occurrences already followed by the marker are left alone, so
// marking twice equals marking once. Empty fakes never match. With no fakes
// or an empty marker the text comes back unchanged.
std::string mark_for_display(std::string_view text, const std::vector<std::string>& fakes,
                             std::optional<std::string_view> marker);

// Removes every occurrence of the resolved marker (left to right, without
// overlap), wherever it stands. An empty marker removes nothing.
std::string strip_display_markers(std::string_view text, std::optional<std::string_view> marker);

// The distinct code points of the preset markers, in preset order, each as
// its own UTF-8 string: "ⓕ", "ˢ", "*", "(", "假", ")". Built once, shared.
const std::vector<std::string>& preset_marker_chars();

}  // namespace quelt
