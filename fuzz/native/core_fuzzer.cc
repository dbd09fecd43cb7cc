// libFuzzer target over the core library, built with native coverage and the
// sanitizers (make fuzz). The first byte picks what is exercised; each part
// checks a fast path against a plain reference on the same input:
//   0  the literal prefilter and its search windows (plain search must agree),
//   1  the same over a built-in table,
//   2  the multi-string matcher (a naive search must agree) and the
//      round-trip comparison built on it,
//   3  normalization and its offset map,
//   4  the streaming restore, fed in random chunks (one restore of the whole must agree),
//   5  the offset map held as runs (a plain per-code-point map must agree),
//   6  the entity store and its portable parts (the entities it took must come back),
//   7  the matcher's open-prefix shortcuts (a naive prefix test must agree).
// Cases 0-3 are picked by data[0] % 8 in 0-3, 4-7 by the new cases; seeds of
// the four-case target were moved onto 0-3 so they still reach their case.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/detect/builtin_patterns.h"
#include "core/detect/entity_store.h"
#include "core/detect/merger.h"
#include "core/detect/normalize.h"
#include "core/detect/patterns.h"
#include "core/restore/restore.h"
#include "core/restore/restore_stream.h"
#include "core/restore/restorer.h"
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


// Lines of s (at most `limit`), each as its own string.
std::vector<std::string> lines(std::string_view s, size_t limit) {
  std::vector<std::string> out;
  size_t from = 0;
  while (out.size() < limit) {
    size_t nl = s.find('\n', from);
    out.emplace_back(s.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  return out;
}

// A small generator for chunk lengths, so that one input always cuts the same way.
struct Lcg {
  uint64_t x;
  uint64_t next() {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    return x >> 33;
  }
};

// Ends of the code points of s, in bytes (the cut points a chunking may use).
std::vector<size_t> char_ends(std::string_view s) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < s.size();) {
    i += std::max<size_t>(1, quelt::utf8::seq_len(static_cast<unsigned char>(s[i])));
    ends.push_back(std::min(i, s.size()));
  }
  return ends;
}

// data: mode byte, then "replacement\toriginal" lines (a line starting with
// '=' is an alias of the entry before), NUL, the sent text, NUL, the answer.
// In the answer \x01 followed by a byte puts in that replacement, as written,
// upper-cased or lower-cased, so the scan meets its forms often.
void fuzz_restore_stream(std::string_view data) {
  if (data.size() < 2) return;
  const unsigned mode = static_cast<unsigned char>(data[0]);
  auto [head, rest] = split(data.substr(1));
  auto [sent_raw, answer_raw] = split(rest);
  std::vector<std::pair<std::string, std::string>> key;
  std::vector<std::pair<std::string, std::vector<std::string>>> aliases;
  for (const std::string& line : lines(as_utf8(head), 12)) {
    size_t tab = line.find('\t');
    if (!line.empty() && line[0] == '=' && !key.empty()) {
      if (aliases.empty() || aliases.back().first != key.back().first) aliases.push_back({key.back().first, {}});
      aliases.back().second.push_back(line.substr(1));
    } else if (tab != std::string::npos) {
      key.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    } else {
      key.emplace_back(line, "I");  // an "I" restored turns on the verb repairs
    }
  }
  std::string answer;
  std::string raw = as_utf8(answer_raw);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x01' && i + 1 < raw.size() && !key.empty()) {
      unsigned pick = static_cast<unsigned char>(raw[++i]);
      std::string rep = key[pick % key.size()].first;
      for (char& c : rep) {
        if ((pick & 0x40) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if ((pick & 0x80) && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
      answer += rep;
    } else {
      answer.push_back(raw[i]);
    }
  }
  answer = as_utf8(answer);  // a pick may have cut a sequence
  std::string sent = as_utf8(sent_raw);
  static const std::optional<std::string_view> kMarkers[] = {std::nullopt, "circled_f", "asterisk", "none", "*"};
  std::vector<std::string_view> sent_views{sent};
  auto built = quelt::Restorer::build(key, aliases.empty() ? nullptr : &aliases, sent_views,
                                      kMarkers[(mode >> 2) % std::size(kMarkers)]);
  if (!built.ok()) fail("restore-stream: Restorer failed to build");
  const quelt::Restorer& r = **built;
  auto whole = r.restore(answer);
  if (!whole.ok()) return;
  // Chunkings: one code point at a time, short pieces, long pieces, or all at once.
  std::vector<size_t> ends = char_ends(answer);
  Lcg rng{mode * 0x9E3779B97F4A7C15ULL + answer.size()};
  const size_t widths[] = {1, 4, 64, ends.size() + 1};
  const size_t width = widths[mode & 3];
  quelt::RestoreStream stream(r);
  std::string got;
  for (int round = 0; round < 2; ++round) {  // a stream starts a new answer after finish
    got.clear();
    size_t from = 0, k = 0;
    while (k < ends.size()) {
      size_t step = width == 1 ? 1 : 1 + rng.next() % width;
      k = std::min(ends.size(), k + step);
      size_t to = ends[k - 1];
      if (rng.next() % 8 == 0 && !stream.feed(std::string_view(answer).substr(from, 0), got).ok()) {
        fail("restore-stream: empty chunk failed");
      }
      if (!stream.feed(std::string_view(answer).substr(from, to - from), got).ok()) {
        fail("restore-stream: feed failed where restore did not");
      }
      from = to;
    }
    if (!stream.finish(got).ok()) fail("restore-stream: finish failed where restore did not");
    if (stream.held() != 0) fail("restore-stream: holds text after finish");
    if (got != *whole) fail("restore-stream: chunked restore differs from the whole");
  }
}

// data: 8-byte records, each a step of the map: the low bit chooses one
// more entry that goes on by one, or a jump by the rest (never decreasing).
void fuzz_offset_runs(std::string_view data) {
  quelt::OffsetMap want;
  quelt::OffsetRuns runs;
  size_t i = 0;
  if (!data.empty() && (data[0] & 1)) {
    uint64_t n = static_cast<unsigned char>(data[0]) >> 1;
    runs.push_identity(n);
    for (uint64_t k = 0; k < n; ++k) want.push_back(k);
    i = 1;
  }
  for (; i < data.size(); ++i) {
    auto b = static_cast<unsigned char>(data[i]);
    uint64_t next = want.empty() ? 0 : want.back();
    if (b & 1) {
      next += want.empty() ? 0 : 1;
    } else {
      next += (b >> 1) % 4 == 0 ? 0 : (b >> 1);  // repeated, or a jump
      if ((b >> 1) == 0x7F) next += uint64_t{1} << 40;
    }
    want.push_back(next);
    runs.push(next);
  }
  if (runs.size() != want.size()) fail("offset-runs: size differs");
  quelt::OffsetMap expanded = runs.expand();
  if (expanded != want) fail("offset-runs: expand differs");
  for (uint64_t k = 0; k < want.size(); ++k) {
    if (runs.at(k) != want[k]) fail("offset-runs: at differs");
  }
  std::vector<quelt::Span> spans;
  for (size_t k = 0; k + 1 < data.size() && spans.size() < 16; k += 2) {
    spans.emplace_back(static_cast<unsigned char>(data[k]) % (want.size() + 3),
                       static_cast<unsigned char>(data[k + 1]) % (want.size() + 3));
  }
  uint64_t original_len = want.empty() ? 0 : want.back() + 1;
  auto a = quelt::map_spans_to_original(spans, std::optional<quelt::OffsetMap>(want), original_len);
  auto b = quelt::map_spans_to_original(spans, std::optional<quelt::OffsetRuns>(runs), original_len);
  if (a != b) fail("offset-runs: mapped spans differ");
  // The normalizer's runs against its per-code-point map.
  std::string text = as_utf8(data);
  quelt::NormalizedRuns nr = quelt::normalize_text_runs(text);
  quelt::NormalizedText nt = quelt::normalize_text(text);
  if (nr.text != nt.text || nr.offset_map.has_value() != nt.offset_map.has_value()) {
    fail("offset-runs: normalize_text_runs differs from normalize_text");
  }
  if (nr.offset_map) {
    const quelt::OffsetMap& m = *nt.offset_map;
    if (nr.offset_map->size() != m.size()) fail("offset-runs: normalizer's runs size differs");
    for (uint64_t k = 0; k < m.size(); ++k) {
      if (nr.offset_map->at(k) != m[k]) fail("offset-runs: normalizer's runs differ from its map");
    }
  }
}

bool same_entity(const Entity& a, const Entity& b) {
  return a.text == b.text && a.type == b.type && a.start == b.start && a.end == b.end &&
         std::memcmp(&a.confidence, &b.confidence, sizeof(double)) == 0 && a.layer == b.layer;
}

// data: entities as lines "text\ttype", each with offsets and a kind drawn
// from the bytes; after a NUL, raw bytes read as records by from_parts.
void fuzz_entity_store(std::string_view data) {
  auto [head, rest] = split(data);
  std::vector<Entity> want;
  static const double kConf[] = {1.0, 0.5, 0.3, -0.0};
  Lcg rng{data.size() * 0x9E3779B97F4A7C15ULL + (data.empty() ? 0 : static_cast<unsigned char>(data[0]))};
  for (const std::string& line : lines(as_utf8(head), 64)) {
    size_t tab = line.find('\t');
    Entity e;
    e.text = line.substr(0, tab);
    e.type = tab == std::string::npos ? "t" : line.substr(tab + 1);
    e.start = rng.next() % 4 == 0 ? ~uint64_t{0} - rng.next() % 4 : rng.next() % 1000;
    e.end = e.start + (e.start > (uint64_t{1} << 62) ? 0 : rng.next() % 30);
    e.confidence = kConf[rng.next() % std::size(kConf)];
    e.layer = static_cast<uint8_t>(rng.next());
    want.push_back(std::move(e));
  }
  std::vector<Entity> given = want;
  quelt::EntityStore store(std::move(given));
  if (store.size() != want.size()) fail("entity-store: size differs");
  for (size_t i = 0; i < want.size(); ++i) {
    if (!same_entity(store.at(i), want[i])) fail("entity-store: entity differs from the one taken");
    if (!store.same_as(i, store, i)) fail("entity-store: entity not the same as itself");
  }
  // Its portable parts rebuild it.
  std::vector<std::string_view> texts;
  for (size_t k = 0; k < store.text_count(); ++k) texts.push_back(store.text(k));
  std::string records = store.records_bytes();
  auto back = quelt::EntityStore::from_parts(store.kinds(), texts, records);
  if (!back.ok()) fail("entity-store: its own parts refused");
  if (back->size() != store.size() || back->records_bytes() != records) fail("entity-store: parts did not round-trip");
  for (size_t i = 0; i < want.size(); ++i) {
    if (!same_entity(back->at(i), want[i])) fail("entity-store: rebuilt entity differs");
  }
  // Foreign records: refused, or every one readable.
  std::string foreign(rest);
  if (!foreign.empty() && (foreign[0] & 1)) foreign = records + foreign.substr(1);
  auto other = quelt::EntityStore::from_parts(store.kinds(), texts, foreign);
  if (other.ok()) {
    if (other->size() * 24 != foreign.size()) fail("entity-store: record count differs from the bytes");
    for (size_t i = 0; i < other->size(); ++i) (void)other->at(i);
    if (other->records_bytes() != foreign) fail("entity-store: foreign records did not round-trip");
  }
}

// The matcher's open_suffix and extend_prefix against a naive test of every
// pattern's beginnings. data: patterns one per line, NUL, the text.
void fuzz_open_prefix(std::string_view data) {
  auto [head, rest] = split(data);
  std::vector<std::string> owned = lines(as_utf8(head), 16);
  std::string text(rest);  // bytes: the matcher works on bytes
  std::vector<std::string_view> pats(owned.begin(), owned.end());
  quelt::MultiMatcher m(pats);
  auto begins_some = [&](std::string_view s) {
    for (std::string_view p : pats) {
      if (!p.empty() && s.size() <= p.size() && p.compare(0, s.size(), s) == 0) return true;
    }
    return false;
  };
  bool any = false;
  for (std::string_view p : pats) any = any || !p.empty();
  for (size_t cut = 0; cut <= text.size(); cut += 1 + cut / 4) {
    std::string_view t = std::string_view(text).substr(0, cut);
    size_t want = 0;
    for (size_t k = t.size(); k > 0; --k) {
      if (begins_some(t.substr(t.size() - k))) {
        want = k;
        break;
      }
    }
    if (m.open_suffix(t) != want) fail("open-prefix: open_suffix differs");
  }
  // extend_prefix read in two steps agrees with the naive test of the whole.
  for (size_t a = 0; a <= text.size() && a <= 32; a += 3) {
    for (size_t b = a; b <= text.size() && b <= 40; b += 5) {
      quelt::MultiMatcher::Prefix p;
      bool first = m.extend_prefix(p, std::string_view(text).substr(0, a));
      bool second = first && m.extend_prefix(p, std::string_view(text).substr(a, b - a));
      bool want = any && begins_some(std::string_view(text).substr(0, b));
      if (second != want) fail("open-prefix: extend_prefix differs");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: fuzz_user_patterns(in); break;
    case 1: fuzz_builtin_table(in); break;
    case 2: fuzz_multi_match(in); break;
    case 3: fuzz_normalize(in); break;
    case 4: fuzz_restore_stream(in); break;
    case 5: fuzz_offset_runs(in); break;
    case 6: fuzz_entity_store(in); break;
    default: fuzz_open_prefix(in); break;
  }
  return 0;
}
