#include "core/redact/clash.h"

#include <algorithm>

#include "core/util/multi_match.h"

namespace quelt {
namespace {

constexpr size_t kDirectSearchMax = 8;

}  // namespace

std::vector<size_t> find_clashes(std::string_view text, const std::vector<ByteSpan>& spans,
                                 std::string_view redacted,
                                 const std::vector<std::pair<std::string_view, std::string_view>>& fresh,
                                 const std::vector<uint64_t>& placed) {
  std::vector<size_t> out;
  if (fresh.empty()) return out;
  // A handful of replacements is searched one by one: building the automaton would cost more.
  if (fresh.size() <= kDirectSearchMax) {
    for (size_t i = 0; i < fresh.size(); ++i) {
      std::string_view r = fresh[i].first;
      bool clash = false;
      size_t k = 0;
      for (size_t at = text.find(r); at != std::string_view::npos && !clash; at = text.find(r, at + 1)) {
        while (k < spans.size() && spans[k].end <= at) ++k;
        clash = k >= spans.size() || spans[k].start >= at + r.size();
      }
      uint64_t seen = 0;
      for (size_t at = redacted.find(r); at != std::string_view::npos && !clash; at = redacted.find(r, at + 1)) {
        clash = ++seen > placed[i];
      }
      if (clash) out.push_back(i);
    }
    return out;
  }
  std::vector<std::string_view> needles;
  needles.reserve(fresh.size());
  for (const auto& entry : fresh) needles.push_back(entry.first);
  MultiMatcher matcher(needles);
  // Equal replacements stand for the lowest index; their entries share the verdict.
  std::vector<char> clash(fresh.size(), 0);

  // Occurrences come by increasing end; the spans that could overlap one are
  // those ending after its start, reached by a cursor that only moves on.
  size_t next_span = 0;
  matcher.for_each_occurrence(text, [&](const MultiMatcher::Match& m) {
    while (next_span < spans.size() && spans[next_span].end <= m.start) ++next_span;
    // Occurrences ending at one byte come longest first, so the cursor may
    // have passed spans that a later, shorter one needs: look back instead.
    size_t k = next_span;
    while (k > 0 && spans[k - 1].end > m.start) --k;
    bool inside_gap = k >= spans.size() || spans[k].start >= m.end;
    if (inside_gap) clash[m.id] = 1;
  });

  std::vector<uint64_t> seen(fresh.size(), 0);
  matcher.for_each_occurrence(redacted, [&](const MultiMatcher::Match& m) { ++seen[m.id]; });

  std::vector<size_t> first_of(fresh.size());
  {
    // The id the matcher reports for each entry: the lowest index of its string.
    std::vector<std::pair<std::string_view, size_t>> sorted;
    sorted.reserve(fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i) sorted.emplace_back(fresh[i].first, i);
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
      size_t head = (i > 0 && sorted[i - 1].first == sorted[i].first) ? first_of[sorted[i - 1].second]
                                                                       : sorted[i].second;
      first_of[sorted[i].second] = head;
    }
  }
  for (size_t i = 0; i < fresh.size(); ++i) {
    size_t id = first_of[i];
    if (clash[id] || seen[id] > placed[i]) out.push_back(i);
  }
  return out;
}

}  // namespace quelt
