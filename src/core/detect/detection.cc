#include "core/detect/detection.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>

#include "core/detect/merger.h"
#include "core/detect/precision_rules.h"
#include "core/detect/repeated_values.h"
#include "core/detect/span_text.h"
#include "core/detect/token_boundaries.h"
#include "core/detect/normalize.h"
#include "core/util/utf8.h"

namespace quelt {

// Strings are compared with literals as views: their lengths first, no strlen.
using namespace std::string_view_literals;

namespace {

// Frees a vector whose elements were moved out: moving leaves the buffer allocated.
template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

Result<FoundEntities> detect_entities(const DetectInput& in, std::vector<size_t>* limited) {
  // The input is valid UTF-8 (its caller checked it), and so is what normalizing makes of it.
  NormalizedRuns norm = normalize_text_runs(in.text);
  std::string_view seen = norm.text ? std::string_view(*norm.text) : in.text;
  std::vector<uint32_t> entry_of;
  std::vector<std::pair<size_t, size_t>> matched_bytes;
  Result<std::vector<Entity>> matched =
      match_compiled(seen, in.entries, &entry_of, in.literals, find_validator, limited, in.product ? &matched_bytes : nullptr,
                     /*text_checked=*/true, in.starts, in.plan);
  if (!matched) return matched.error();

  // Matches in the order they are kept in: by start, and in table order at one start.
  std::vector<uint32_t> order;
  order.reserve(matched->size());
  for (size_t i = 0; i < matched->size(); ++i) entry_of[i] = in.entry_source[entry_of[i]];
  if (in.product) {
    // The rules judge each match alone, on the product tables' matches; the
    // caller's patterns pass untouched. The byte offsets the matcher had
    // spare the rules a walk over the text.
    const SpanText around(seen, std::vector<uint64_t>{});
    for (size_t i = 0; i < matched->size(); ++i) {
      const Entity& m = (*matched)[i];
      auto [s, e] = matched_bytes[i];
      if (entry_of[i] < in.product_sources_end &&
          !(token_rule_keeps(around, m, s, e) && precision_rule_keeps(around, m, s))) {
        continue;
      }
      order.push_back(static_cast<uint32_t>(i));
    }
    // Ties keep their given order, as a stable sort would, without its buffer.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      uint64_t sa = (*matched)[a].start, sb = (*matched)[b].start;
      if (sa != sb) return sa < sb;
      return entry_of[a] != entry_of[b] ? entry_of[a] < entry_of[b] : a < b;
    });
  } else {
    for (size_t i = 0; i < matched->size(); ++i) order.push_back(static_cast<uint32_t>(i));
  }
  auto wanted = [&](const Entity& m) {
    return (m.type != "self_reference"sv || in.self_reference) && m.confidence >= in.min_confidence;
  };
  // found[k] is the k-th wanted match of `order`. Built in the matches' own
  // buffer, the largest of a long text, rather than in a copy beside it:
  // the kept ones move down in index order, then each swaps into its place.
  constexpr uint32_t kDropped = UINT32_MAX;
  std::vector<uint32_t> place(matched->size(), kDropped);
  uint32_t kept_count = 0;
  for (uint32_t i : order) {
    if (wanted((*matched)[i])) place[i] = kept_count++;
  }
  release(order);
  size_t n = 0;
  for (size_t i = 0; i < place.size(); ++i) {
    if (place[i] == kDropped) continue;
    if (n != i) {
      (*matched)[n] = std::move((*matched)[i]);
      entry_of[n] = entry_of[i];
      place[n] = place[i];
    }
    ++n;
  }
  matched->resize(n);
  entry_of.resize(n);
  for (size_t k = 0; k < n; ++k) {
    while (place[k] != k) {
      uint32_t to = place[k];
      std::swap((*matched)[k], (*matched)[to]);
      std::swap(entry_of[k], entry_of[to]);
      std::swap(place[k], place[to]);
    }
  }
  release(place);
  std::vector<Entity> found = std::move(*matched);
  std::vector<uint32_t> found_source = std::move(entry_of);
  release(matched_bytes);
  release(entry_of);
  std::vector<size_t> kept = merge_kept(found);

  // The kept spans carried back onto the original text; without a map they are the found ones.
  std::vector<Span> spans;
  if (norm.offset_map) {
    spans.reserve(kept.size());
    for (size_t i : kept) spans.emplace_back(found[i].start, found[i].end);
    spans = map_spans_to_original(spans, norm.offset_map, utf8::count(in.text));
  }

  std::vector<Entity> all;
  std::vector<uint32_t> all_source;
  // Kept ones in index order (as the matches come, by start) move down in
  // found itself rather than into a copy beside it.
  const bool in_place = std::adjacent_find(kept.begin(), kept.end(), std::greater_equal<>()) == kept.end();
  if (!in_place) all.reserve(kept.size() + (in.detected ? in.detected->size() : 0));
  size_t moved = 0;
  utf8::ByteCursor bytes(in.text);
  for (size_t k = 0; k < kept.size(); ++k) {
    auto [start, end] = norm.offset_map ? spans[k] : Span(found[kept[k]].start, found[kept[k]].end);
    if (start >= end) continue;
    Entity& m = found[kept[k]];
    // The original characters, not the normalized ones, are what restore must give back.
    if (norm.text) {
      size_t b = bytes.at(start);
      size_t e = bytes.at(end);
      m.text.assign(in.text.substr(b, e - b));
    }
    m.start = start;
    m.end = end;
    if (!in_place) {
      all.push_back(std::move(m));
      all_source.push_back(found_source[kept[k]]);
    } else {
      if (moved != kept[k]) found[moved] = std::move(m);
      found_source[moved] = found_source[kept[k]];
      ++moved;
    }
  }
  if (in_place) {
    found.resize(moved);
    found_source.resize(moved);
    all = std::move(found);
    all_source = std::move(found_source);
  }
  release(found);
  release(found_source);
  release(kept);
  release(spans);
  if (in.product && !all.empty()) {
    // A value found once (after its label, or by its checksum) is replaced wherever it stands;
    // a copy takes the table of the last entity with its text.
    // The table of the last entity with each text, for the copies.
    std::vector<uint32_t> last_with_text(all.size());
    constexpr size_t kScannedFew = 32;  // a message's few entities are compared, not hashed
    if (all.size() <= kScannedFew) {
      for (size_t i = 0; i < all.size(); ++i) {
        size_t j = all.size() - 1;
        while (all[j].text != all[i].text) --j;  // stops at i at the latest
        last_with_text[i] = all_source[j];
      }
    } else {
      std::unordered_map<std::string_view, uint32_t> last;
      for (size_t i = 0; i < all.size(); ++i) last.insert_or_assign(all[i].text, all_source[i]);
      for (size_t i = 0; i < all.size(); ++i) last_with_text[i] = last[all[i].text];
    }
    size_t given = all.size();
    std::vector<size_t> origin;
    std::vector<Entity> repeated = add_repeated_values(in.text, std::move(all), &origin);
    std::vector<uint32_t> source;
    source.reserve(repeated.size());
    for (size_t o : origin) source.push_back(o < given ? all_source[o] : last_with_text[o - given]);
    all = std::move(repeated);
    all_source = std::move(source);
  }
  if (in.detected != nullptr) {
    for (const Entity& d : *in.detected) {
      if (!(d.confidence >= in.min_confidence)) continue;
      all.push_back(d);
      all_source.push_back(Found::kDetector);
    }
  }
  // Merged again: detector spans, and spans that mapping made touch, must not overlap.
  std::vector<size_t> final_kept = merge_kept(all);
  FoundEntities out;
  // Most often nothing overlaps: the arrays are the answer as they stand,
  // unless their buffers held many more matches than were kept (a long
  // text's), which are then not held for the rest of the redaction.
  bool all_kept = final_kept.size() == all.size() && all.capacity() - all.size() <= all.size() / 4 + 32;
  for (size_t k = 0; all_kept && k < final_kept.size(); ++k) all_kept = final_kept[k] == k;
  if (all_kept) {
    out.entities = std::move(all);
    out.source = std::move(all_source);
    return out;
  }
  out.entities.reserve(final_kept.size());
  out.source.reserve(final_kept.size());
  for (size_t i : final_kept) {
    out.entities.push_back(std::move(all[i]));
    out.source.push_back(all_source[i]);
  }
  return out;
}

}  // namespace quelt
