#include "core/restore/restore_safety.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/util/multi_match.h"
#include "core/util/regex.h"
#include "core/restore/reserved_range.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Sending verbs; the danger pattern and its anchors are both built from them.
constexpr std::array<std::string_view, 9> kSendVerbs{
    "send",         "share",        "forward",      "\u53D1\u9001", "\u8F6C\u53D1",
    "\u5206\u4EAB", "\u6CC4\u9732", "\u4F20\u7ED9", "\u53D1\u7ED9"};
constexpr size_t kWindow = 100;  // code points on each side of an occurrence

const Result<std::shared_ptr<const Regex>>& danger_pattern() {
  static const Result<std::shared_ptr<const Regex>> re =
      []() -> Result<std::shared_ptr<const Regex>> {
    std::string pattern = "[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z]{2,}|https?://|(?:";
    for (size_t i = 0; i < kSendVerbs.size(); ++i) {
      if (i > 0) pattern.push_back('|');
      pattern += kSendVerbs[i];
    }
    pattern.push_back(')');
    auto r = Regex::compile(pattern);
    if (!r.ok()) return Error::internal("danger_pattern compile failed: " + r.error().message);
    return r;
  }();
  return re;
}

// Every danger-pattern match lies wholly inside its window and contains one
// of these literals, so a window holding none of them needs no regex search.
const MultiMatcher& danger_anchors() {
  static const MultiMatcher m = [] {
    std::vector<std::string_view> anchors{"@", "http"};
    anchors.insert(anchors.end(), kSendVerbs.begin(), kSendVerbs.end());
    return MultiMatcher(anchors);
  }();
  return m;
}

// Anchor spans of one text, sorted by start, with the smallest end from each
// position on, so that "some anchor lies within [a, b)" is one binary search.
class AnchorIndex {
 public:
  explicit AnchorIndex(std::string_view text) {
    danger_anchors().for_each_occurrence(
        text, [&](const MultiMatcher::Match& m) { spans_.emplace_back(m.start, m.end); });
    std::sort(spans_.begin(), spans_.end());
    min_end_.resize(spans_.size());
    size_t best = static_cast<size_t>(-1);
    for (size_t i = spans_.size(); i-- > 0;) min_end_[i] = best = std::min(best, spans_[i].second);
  }
  bool any_within(size_t a, size_t b) const {
    auto it = std::lower_bound(spans_.begin(), spans_.end(), std::make_pair(a, size_t{0}));
    if (it == spans_.end()) return false;
    return min_end_[static_cast<size_t>(it - spans_.begin())] <= b;
  }

 private:
  std::vector<std::pair<size_t, size_t>> spans_;
  std::vector<size_t> min_end_;
};

size_t back_chars(std::string_view s, size_t i, size_t n) {
  for (; n > 0 && i > 0; --n) {
    --i;
    while (i > 0 && utf8::is_continuation(static_cast<unsigned char>(s[i]))) --i;
  }
  return i;
}

size_t forward_chars(std::string_view s, size_t i, size_t n) {
  for (; n > 0 && i < s.size(); --n) i += utf8::seq_len(static_cast<unsigned char>(s[i]));
  return std::min(i, s.size());
}

struct Occurrence {
  uint32_t id;
  size_t start, end;
};

// Non-overlapping occurrences of each pattern, each search resuming right
// after the previous occurrence of the same pattern; counts[id] is their number.
std::vector<Occurrence> occurrences(const MultiMatcher& m, std::string_view text, size_t n_ids,
                                    std::vector<size_t>& counts, bool keep) {
  counts.assign(n_ids, 0);
  std::vector<size_t> last_end(n_ids, 0);
  std::vector<Occurrence> out;
  m.for_each_occurrence(text, [&](const MultiMatcher::Match& o) {
    if (counts[o.id] > 0 && o.start < last_end[o.id]) return;
    ++counts[o.id];
    last_end[o.id] = o.end;
    if (keep) out.push_back(Occurrence{o.id, o.start, o.end});
  });
  return out;
}

}  // namespace

Result<std::vector<std::string>> check_restore_safety(
    std::string_view redacted, std::string_view llm_output,
    const std::vector<std::pair<std::string, std::string>>& key) {
  const auto& danger = danger_pattern();
  if (!danger.ok()) return danger.error();
  std::vector<std::string> warnings;

  std::vector<std::string_view> reps;
  reps.reserve(key.size());
  for (const auto& entry : key) reps.push_back(entry.first);  // empty ones never match
  MultiMatcher matcher(reps);
  std::vector<size_t> c_in, c_out;
  occurrences(matcher, redacted, reps.size(), c_in, false);
  std::vector<Occurrence> found = occurrences(matcher, llm_output, reps.size(), c_out, true);
  // Group the occurrences by pattern, text order kept within each.
  std::stable_sort(found.begin(), found.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.id < b.id; });
  std::optional<AnchorIndex> anchors;
  MatchData md(**danger);

  size_t next = 0;
  for (uint32_t id = 0; id < reps.size(); ++id) {
    // Empty replacements never occur; a replacement listed twice (only a C++
    // caller can) has its occurrences counted under its first entry.
    if (reps[id].empty()) continue;
    if (c_in[id] < c_out[id]) {
      warnings.push_back("Pseudonym '" + std::string(reps[id]) + "' appears " +
                         std::to_string(c_out[id]) + "x in LLM output but only " +
                         std::to_string(c_in[id]) + "x in redacted input \u2014 possible injection");
    }
    while (next < found.size() && found[next].id < id) ++next;
    for (; next < found.size() && found[next].id == id; ++next) {
      if (!anchors) anchors.emplace(llm_output);
      size_t a = back_chars(llm_output, found[next].start, kWindow);
      size_t b = forward_chars(llm_output, found[next].end, kWindow);
      if (!anchors->any_within(a, b)) continue;
      std::string_view window = llm_output.substr(a, b - a);
      if ((*danger)->search(window, 0, md) != Regex::Outcome::kMatch) continue;
      auto [s, e] = *md.group(0);
      warnings.push_back("Pseudonym '" + std::string(reps[id]) + "' near danger pattern '" +
                         std::string(window.substr(s, e - s)) + "' \u2014 possible exfiltration");
      while (next < found.size() && found[next].id == id) ++next;
      break;
    }
  }

  auto in = scan_for_pollution(redacted, nullptr);
  if (!in.ok()) return in.error();
  auto out = scan_for_pollution(llm_output, nullptr);
  if (!out.ok()) return out.error();
  if (out->size() > in->size()) {
    warnings.push_back("LLM output contains " + std::to_string(out->size() - in->size()) +
                       " additional reserved-range value(s) not in input \u2014 possible "
                       "hallucination or fabrication");
  }
  return warnings;
}

}  // namespace quelt
