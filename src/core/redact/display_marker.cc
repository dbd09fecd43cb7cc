#include "core/redact/display_marker.h"

#include <array>
#include <utility>

#include "core/util/multi_match.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Preset order matters: the character list follows it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPresets{{
    {"circled_f", "\u24D5"},
    {"superscript_s", "\u02E2"},
    {"asterisk", "*"},
    {"chinese", "(\u5047)"},
    {"none", ""},
}};

}  // namespace

std::string resolve_marker(std::optional<std::string_view> marker) {
  if (!marker) return std::string(kDefaultMarker);
  for (const auto& [name, text] : kPresets) {
    if (*marker == name) return std::string(text);
  }
  return std::string(*marker);
}

std::string mark_for_display(std::string_view text, const std::vector<std::string>& fakes,
                             std::optional<std::string_view> marker) {
  std::string mark = resolve_marker(marker);
  if (fakes.empty() || mark.empty()) return std::string(text);
  std::vector<std::string_view> views(fakes.begin(), fakes.end());
  MultiMatcher matcher(views);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t copied = 0, pos = 0;
  while (auto m = matcher.find_longest(text, pos)) {
    out.append(text.substr(copied, m->end - copied));
    if (text.substr(m->end, mark.size()) != mark) out.append(mark);
    copied = pos = m->end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string strip_display_markers(std::string_view text, std::optional<std::string_view> marker) {
  std::string mark = resolve_marker(marker);
  if (mark.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(mark, pos)) != std::string_view::npos; pos = hit + mark.size()) {
    out.append(text.substr(pos, hit - pos));
  }
  out.append(text.substr(pos));
  return out;
}

const std::vector<std::string>& preset_marker_chars() {
  static const std::vector<std::string> chars = [] {
    std::vector<std::string> v;
    for (const auto& preset : kPresets) {
      std::string_view t = preset.second;
      for (size_t i = 0; i < t.size();) {
        size_t start = i;
        utf8::decode(t, i);
        std::string ch(t.substr(start, i - start));
        bool seen = false;
        for (const auto& s : v) seen = seen || s == ch;
        if (!seen) v.push_back(std::move(ch));
      }
    }
    return v;
  }();
  return chars;
}

}  // namespace quelt
