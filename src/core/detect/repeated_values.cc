#include "core/detect/repeated_values.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "core/detect/span_text.h"
#include "core/util/multi_match.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

constexpr size_t kMinChars = 4;

bool glued(uint32_t a, uint32_t b) { return is_ascii_alnum(a) && is_ascii_alnum(b); }

}  // namespace

std::vector<Entity> add_repeated_values(std::string_view text, std::vector<Entity> entities) {
  // One entity per distinct value, the first found standing for the others.
  std::map<std::string_view, size_t> first;
  for (size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    if (e.type == "self_reference" || utf8::count(e.text) < kMinChars) continue;
    first.emplace(e.text, i);
  }
  if (first.empty()) return entities;
  std::vector<std::string_view> values;
  std::vector<size_t> owner;
  std::vector<uint64_t> lengths;  // in code points
  for (const auto& [v, i] : first) {
    values.push_back(v);
    owner.push_back(i);
    lengths.push_back(utf8::count(v));
  }
  SpanText around(text, {});
  utf8::CharCounter chars(text);
  // Covered code points, as the sorted union of the given spans.
  std::vector<std::pair<uint64_t, uint64_t>> spans, covered;
  for (const Entity& e : entities) spans.emplace_back(e.start, e.end);
  std::sort(spans.begin(), spans.end());
  for (const auto& sp : spans) {
    if (!covered.empty() && sp.first < covered.back().second) {
      covered.back().second = std::max(covered.back().second, sp.second);
    } else {
      covered.push_back(sp);
    }
  }
  auto overlaps = [&](uint64_t s, uint64_t e) {
    auto it = std::upper_bound(covered.begin(), covered.end(), std::make_pair(s, UINT64_MAX));
    if (it != covered.begin() && std::prev(it)->second > s) return true;
    return it != covered.end() && it->first < e;
  };
  MultiMatcher matcher(values);
  std::vector<Entity> added;
  matcher.for_each_occurrence(text, [&](const MultiMatcher::Match& m) {
    if (glued(around.before_byte(m.start), around.at_byte(m.start))) return;
    if (glued(around.before_byte(m.end), around.at_byte(m.end))) return;
    // Occurrences come by increasing end, so the counter only moves forward.
    uint64_t e = chars.chars_before(m.end), s = e - lengths[m.id];
    if (overlaps(s, e)) return;
    // Occurrences come by increasing end, so only the last one taken can overlap.
    if (!added.empty() && added.back().end > s) return;
    const Entity& src = entities[owner[m.id]];
    Entity copy = src;
    copy.start = s;
    copy.end = e;
    added.push_back(std::move(copy));
  });
  entities.reserve(entities.size() + added.size());
  for (Entity& a : added) entities.push_back(std::move(a));
  std::stable_sort(entities.begin(), entities.end(),
                   [](const Entity& a, const Entity& b) { return a.start < b.start; });
  return entities;
}

}  // namespace quelt
