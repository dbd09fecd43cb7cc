#include "core/detect/repeated_values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "core/detect/span_text.h"
#include "core/util/multi_match.h"
#include "core/util/utf8.h"

namespace quelt {

// Strings are compared with literals as views: their lengths first, no strlen.
using namespace std::string_view_literals;

namespace {

constexpr size_t kMinChars = 4;
// Up to this many values are searched one by one: building the automaton would cost more.
constexpr size_t kDirectSearchMax = 8;

// True when ASCII letters or digits stand on both sides of byte b of valid
// UTF-8 text: a byte of a longer character is never one, so the bytes
// beside b tell without decoding the characters.
bool glued_at(std::string_view text, size_t b) {
  auto alnum_byte = [](unsigned char c) { return c < 0x80 && is_ascii_alnum(c); };
  return b > 0 && b < text.size() && alnum_byte(static_cast<unsigned char>(text[b - 1])) &&
         alnum_byte(static_cast<unsigned char>(text[b]));
}

// Every occurrence of every value (distinct, non-empty), overlapping ones
// included, in the order MultiMatcher::for_each_occurrence gives them:
// increasing end, the longest first at one end.
// Up to this many values are found through a hash of their first four bytes:
// one light pass over the text, where the automaton steps through every
// byte that begins some value (digits and letters, in most texts).
constexpr size_t kHashedSearchMax = 256;
constexpr unsigned kHeadBits = 12;

uint32_t head_hash(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return (w * 0x9E3779B1u) >> (32 - kHeadBits);
}

// Every occurrence of values (each at least four bytes long) in text, in no particular order.
void hashed_occurrences(std::string_view text, const std::vector<std::string_view>& values,
                        std::vector<MultiMatcher::Match>& all) {
  constexpr size_t kBuckets = size_t{1} << kHeadBits;
  uint64_t used[kBuckets / 64] = {};
  std::vector<uint32_t> start(kBuckets + 1, 0), ids(values.size());
  std::vector<uint32_t> hash(values.size());
  for (size_t id = 0; id < values.size(); ++id) {
    hash[id] = head_hash(values[id].data());
    ++start[hash[id] + 1];
    used[hash[id] >> 6] |= uint64_t{1} << (hash[id] & 63);
  }
  for (size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t id = 0; id < values.size(); ++id) ids[fill[hash[id]]++] = static_cast<uint32_t>(id);
  const char* s = text.data();
  const size_t n = text.size();
  for (size_t p = 0; p + 4 <= n; ++p) {
    uint32_t h = head_hash(s + p);
    if (((used[h >> 6] >> (h & 63)) & 1) == 0) continue;
    for (uint32_t k = start[h]; k < start[h + 1]; ++k) {
      std::string_view v = values[ids[k]];
      if (v.size() <= n - p && std::memcmp(s + p, v.data(), v.size()) == 0) all.push_back({p, p + v.size(), ids[k]});
    }
  }
}

template <class F>
void each_occurrence(std::string_view text, const std::vector<std::string_view>& values, F&& f) {
  bool hashed = values.size() <= kHashedSearchMax &&
                std::all_of(values.begin(), values.end(), [](std::string_view v) { return v.size() >= 4; });
  if (values.size() > kDirectSearchMax && !hashed) {
    MultiMatcher matcher(values);
    matcher.for_each_occurrence(text, f);
    return;
  }
  std::vector<MultiMatcher::Match> all;
  if (values.size() > kDirectSearchMax) {
    hashed_occurrences(text, values, all);
  } else {
    for (uint32_t id = 0; id < values.size(); ++id) {
      std::string_view v = values[id];
      for (size_t at = text.find(v); at != std::string_view::npos; at = text.find(v, at + 1)) {
        all.push_back({at, at + v.size(), id});
      }
    }
  }
  std::sort(all.begin(), all.end(), [](const MultiMatcher::Match& a, const MultiMatcher::Match& b) {
    return a.end != b.end ? a.end < b.end : a.start < b.start;
  });
  for (const MultiMatcher::Match& m : all) f(m);
}

}  // namespace

std::vector<Entity> add_repeated_values(std::string_view text, std::vector<Entity> entities,
                                        std::vector<size_t>* origin) {
  auto identity = [&]() {
    if (origin == nullptr) return;
    origin->resize(entities.size());
    for (size_t i = 0; i < entities.size(); ++i) (*origin)[i] = i;
  };
  // One entity per distinct value, the first found standing for the others, in
  // value order: sorted by value and then by index, the first of equal values is kept.
  struct Value {
    std::string_view text;
    size_t index;
    uint64_t chars;
  };
  std::vector<Value> first;
  first.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    if (e.type == "self_reference"sv) continue;
    uint64_t n = utf8::count(e.text);
    if (n >= kMinChars) first.push_back({e.text, i, n});
  }
  if (first.empty()) {
    identity();
    return entities;
  }
  std::sort(first.begin(), first.end(), [](const Value& a, const Value& b) {
    return a.text != b.text ? a.text < b.text : a.index < b.index;
  });
  first.erase(std::unique(first.begin(), first.end(), [](const Value& a, const Value& b) { return a.text == b.text; }),
              first.end());
  // values[id] is first[id].text: an occurrence's id names its owner and length in first.
  std::vector<std::string_view> values;
  values.reserve(first.size());
  for (const Value& v : first) values.push_back(v.text);
  utf8::CharCounter chars(text);
  // Covered code points, as the sorted union of the given spans (sorted first
  // only when they do not come sorted, as they do from detection).
  std::vector<std::pair<uint64_t, uint64_t>> spans, covered;
  covered.reserve(entities.size());
  auto add_covered = [&](std::pair<uint64_t, uint64_t> sp) {
    if (!covered.empty() && sp.first < covered.back().second) {
      covered.back().second = std::max(covered.back().second, sp.second);
    } else {
      covered.push_back(sp);
    }
  };
  auto span_less = [](const Entity& a, const Entity& b) {
    return std::make_pair(a.start, a.end) < std::make_pair(b.start, b.end);
  };
  if (std::is_sorted(entities.begin(), entities.end(), span_less)) {
    for (const Entity& e : entities) add_covered({e.start, e.end});
  } else {
    spans.reserve(entities.size());
    for (const Entity& e : entities) spans.emplace_back(e.start, e.end);
    std::sort(spans.begin(), spans.end());
    for (const auto& sp : spans) add_covered(sp);
  }
  auto overlaps = [&](uint64_t s, uint64_t e) {
    auto it = std::upper_bound(covered.begin(), covered.end(), std::make_pair(s, UINT64_MAX));
    if (it != covered.begin() && std::prev(it)->second > s) return true;
    return it != covered.end() && it->first < e;
  };
  std::vector<Entity> added;
  std::vector<size_t> added_from;
  each_occurrence(text, values, [&](const MultiMatcher::Match& m) {
    if (glued_at(text, m.start) || glued_at(text, m.end)) return;
    // Occurrences come by increasing end, so the counter only moves forward.
    uint64_t e = chars.chars_before(m.end), s = e - first[m.id].chars;
    if (overlaps(s, e)) return;
    // Occurrences come by increasing end, so only the last one taken can overlap.
    if (!added.empty() && added.back().end > s) return;
    const Entity& src = entities[first[m.id].index];
    Entity copy = src;
    copy.start = s;
    copy.end = e;
    added.push_back(std::move(copy));
    added_from.push_back(entities.size() + first[m.id].index);
  });
  auto by_start = [](const Entity& a, const Entity& b) { return a.start < b.start; };
  if (added.empty() && std::is_sorted(entities.begin(), entities.end(), by_start)) {
    identity();
    return entities;
  }
  std::vector<size_t> from(entities.size());
  for (size_t i = 0; i < from.size(); ++i) from[i] = i;
  from.insert(from.end(), added_from.begin(), added_from.end());
  entities.reserve(entities.size() + added.size());
  for (Entity& a : added) entities.push_back(std::move(a));
  std::vector<size_t> order(entities.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ties keep their given order, as a stable sort would, without its buffer.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return entities[a].start != entities[b].start ? entities[a].start < entities[b].start : a < b;
  });
  std::vector<Entity> out;
  out.reserve(entities.size());
  if (origin != nullptr) origin->clear();
  for (size_t k : order) {
    out.push_back(std::move(entities[k]));
    if (origin != nullptr) origin->push_back(from[k]);
  }
  return out;
}

}  // namespace quelt
