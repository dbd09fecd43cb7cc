// libFuzzer target over the core library, built with native coverage and the
// sanitizers (make fuzz). The first byte picks what is exercised; each part
// checks a fast path against a plain reference on the same input:
//   0  the literal prefilter and its search windows (plain search must agree),
//   1  the same over a built-in table,
//   2  the multi-string matcher (a naive search must agree) and the
//      round-trip comparison built on it,
//   3  normalization and its offset map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/builtin_patterns.h"
#include "core/detect/merger.h"
#include "core/detect/normalize.h"
#include "core/detect/patterns.h"
#include "core/restore/restore.h"
#include "core/util/multi_match.h"
#include "core/util/utf8.h"

namespace {

using quelt::Entity;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "core_fuzzer: %s\n", what);
  std::abort();
}

// The input as valid UTF-8: every byte that does not start a valid sequence becomes '?'.
std::string as_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = quelt::utf8::seq_len(static_cast<unsigned char>(s[i]));
    if (n > 0 && i + n <= s.size() && quelt::utf8::valid(s.substr(i, n))) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.push_back('?');
      ++i;
    }
  }
  return out;
}

// Splits at the first NUL: (head, rest).
std::pair<std::string_view, std::string_view> split(std::string_view s) {
  size_t z = s.find('\0');
  if (z == std::string_view::npos) return {s, {}};
  return {s.substr(0, z), s.substr(z + 1)};
}

bool same(const std::vector<Entity>& a, const std::vector<Entity>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || a[i].type != b[i].type || a[i].start != b[i].start ||
        a[i].end != b[i].end || a[i].confidence != b[i].confidence) {
      return false;
    }
  }
  return true;
}

void check_matches(std::string_view text, const std::vector<Entity>& got) {
  uint64_t chars = quelt::utf8::count(text);
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].start > got[i].end || got[i].end > chars) fail("match outside the text");
    if (i > 0 && got[i - 1].start > got[i].start) fail("matches not sorted");
    size_t s = quelt::utf8::byte_offset(text, got[i].start);
    size_t e = quelt::utf8::byte_offset(text, got[i].end);
    if (text.substr(s, e - s) != got[i].text) fail("match text differs from its span");
  }
}

// Prefilter on and off must give the same matches.
void differential(std::string_view text, const std::vector<quelt::CallerPattern>& specs) {
  unsetenv("QUELT_PREFILTER");
  auto fast = quelt::match_patterns(text, specs);
  setenv("QUELT_PREFILTER", "off", 1);
  auto plain = quelt::match_patterns(text, specs);
  unsetenv("QUELT_PREFILTER");
  if (fast.ok() != plain.ok()) fail("prefilter changed whether the call fails");
  if (!fast.ok()) return;
  if (!same(*fast, *plain)) fail("prefilter changed the matches");
  check_matches(text, *fast);
  auto merged = quelt::merge_entities(*fast);
  for (size_t i = 1; i < merged.size(); ++i) {
    if (merged[i - 1].start > merged[i].start) fail("merged entities not sorted");
  }
}

void fuzz_user_patterns(std::string_view data) {
  auto [head, rest] = split(data);
  std::vector<quelt::CallerPattern> specs;
  size_t from = 0;
  std::string patterns = as_utf8(head);
  // Up to four patterns, one per line; the second byte of a line sets its options.
  while (from <= patterns.size() && specs.size() < 4) {
    size_t nl = patterns.find('\n', from);
    std::string line = patterns.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    quelt::CallerPattern spec;
    spec.type = "t" + std::to_string(specs.size());
    spec.check_context = !line.empty() && (line[0] & 1);
    if (!line.empty() && (line[0] & 2)) spec.group = "g";
    spec.pattern = line.size() > 1 ? line.substr(1) : line;
    specs.push_back(std::move(spec));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  differential(as_utf8(rest), specs);
}

void fuzz_builtin_table(std::string_view data) {
  if (data.empty()) return;
  std::string_view key = quelt::kTableKeys[static_cast<unsigned char>(data[0]) % std::size(quelt::kTableKeys)];
  auto table = quelt::builtin_table(key);
  if (!table.ok()) fail("built-in table failed to load");
  std::vector<quelt::CallerPattern> specs;
  for (const auto& rec : *table) {
    specs.push_back(quelt::CallerPattern{rec.type, rec.pattern, rec.group, rec.validator, rec.check_context});
  }
  differential(as_utf8(data.substr(1)), specs);
}

void fuzz_multi_match(std::string_view data) {
  auto [head, rest] = split(data);
  std::string heads = as_utf8(head);
  std::string text = as_utf8(rest);
  std::vector<std::string> owned;
  size_t from = 0;
  while (owned.size() < 16) {
    size_t nl = heads.find('\n', from);
    owned.push_back(heads.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  std::vector<std::string_view> pats(owned.begin(), owned.end());
  quelt::MultiMatcher m(pats);

  // Reference: every (end, start, lowest id) occurrence by direct comparison.
  struct Occ { size_t start, end; uint32_t id; };
  std::vector<Occ> want;
  for (size_t e = 1; e <= text.size(); ++e) {
    // Longest first among equal ends; equal strings report the lowest index.
    std::vector<Occ> here;
    for (uint32_t id = 0; id < pats.size(); ++id) {
      size_t n = pats[id].size();
      if (n == 0 || n > e || text.compare(e - n, n, pats[id]) != 0) continue;
      bool dup = false;
      for (uint32_t j = 0; j < id; ++j) dup = dup || pats[j] == pats[id];
      if (!dup) here.push_back(Occ{e - n, e, id});
    }
    std::stable_sort(here.begin(), here.end(), [](const Occ& a, const Occ& b) { return a.start < b.start; });
    want.insert(want.end(), here.begin(), here.end());
  }
  std::vector<Occ> got;
  m.for_each_occurrence(text, [&](const quelt::MultiMatcher::Match& o) { got.push_back(Occ{o.start, o.end, o.id}); });
  if (got.size() != want.size()) fail("multi-match: occurrence count differs");
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].start != want[i].start || got[i].end != want[i].end || got[i].id != want[i].id) {
      fail("multi-match: occurrence differs");
    }
  }
  // leftmost_start and find_longest against the same reference.
  for (size_t p = 0; p <= text.size(); p += 1 + p / 8) {
    std::optional<size_t> best;
    size_t best_len = 0;
    for (const Occ& o : want) {
      if (o.start < p) continue;
      if (!best || o.start < *best || (o.start == *best && o.end - o.start > best_len)) {
        best = o.start;
        best_len = o.end - o.start;
      }
    }
    if (m.leftmost_start(text, p) != best) fail("multi-match: leftmost_start differs");
    auto longest = m.find_longest(text, p);
    if (longest.has_value() != best.has_value()) fail("multi-match: find_longest presence differs");
    if (longest && (longest->start != *best || longest->end - longest->start != best_len)) {
      fail("multi-match: find_longest differs");
    }
  }
  // The round-trip comparison the redaction's clash check runs, against the restored text itself.
  std::vector<std::pair<std::string, std::string>> key;
  for (size_t i = 0; i < owned.size(); ++i) key.emplace_back(owned[i], "<" + std::to_string(i) + ">");
  auto restored = quelt::restore(text, key, nullptr, std::nullopt);
  if (!restored.ok()) return;
  auto same = quelt::restores_to(text, key, nullptr, std::nullopt, *restored);
  if (!same.ok() || !*same) fail("restores_to: rejects the restored text");
  auto longer = quelt::restores_to(text, key, nullptr, std::nullopt, *restored + "!");
  if (!longer.ok() || *longer) fail("restores_to: accepts a longer text");
  if (!restored->empty()) {
    std::string shorter = restored->substr(0, restored->size() - 1);
    auto cut = quelt::restores_to(text, key, nullptr, std::nullopt, shorter);
    if (!cut.ok() || *cut) fail("restores_to: accepts a shorter text");
  }
}

void fuzz_normalize(std::string_view data) {
  std::string text = as_utf8(data);
  quelt::NormalizedText n = quelt::normalize_text(text);
  if (n.text.has_value() != n.offset_map.has_value()) fail("normalize: text without map");
  uint64_t original_len = quelt::utf8::count(text);
  if (!n.text) return;
  if (!quelt::utf8::valid(*n.text)) fail("normalize: invalid UTF-8 out");
  const quelt::OffsetMap& map = *n.offset_map;
  if (map.size() != quelt::utf8::count(*n.text)) fail("normalize: map size differs from the text");
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] >= original_len) fail("normalize: map entry past the original");
    if (i > 0 && map[i - 1] > map[i]) fail("normalize: map decreases");
  }
  std::vector<quelt::Span> spans;
  for (size_t i = 0; i + 1 < map.size() && spans.size() < 8; i += 1 + i / 2) spans.emplace_back(i, map.size());
  for (const auto& [s, e] : quelt::map_spans_to_original(spans, n.offset_map, original_len)) {
    if (s >= e || e > original_len) fail("normalize: mapped span broken");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: fuzz_user_patterns(in); break;
    case 1: fuzz_builtin_table(in); break;
    case 2: fuzz_multi_match(in); break;
    default: fuzz_normalize(in); break;
  }
  return 0;
}
