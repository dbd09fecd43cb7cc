#include "core/detect/term_rules.h"

#include <algorithm>

#include "core/util/utf8.h"

namespace quelt {

std::vector<size_t> kept_after_allow(const std::vector<Entity>& entities, std::vector<Span> allowed,
                                     const std::unordered_set<std::string>& values) {
  std::sort(allowed.begin(), allowed.end());
  // reach[i]: the furthest end among allowed[0..i], so one binary search per entity decides.
  std::vector<uint64_t> reach(allowed.size());
  for (size_t i = 0; i < allowed.size(); ++i) {
    reach[i] = i == 0 ? allowed[i].second : std::max(reach[i - 1], allowed[i].second);
  }
  std::vector<size_t> kept;
  kept.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    if (values.count(e.text) != 0) continue;
    auto it = std::upper_bound(allowed.begin(), allowed.end(), Span{e.start, UINT64_MAX});
    if (it != allowed.begin() && reach[static_cast<size_t>(it - allowed.begin()) - 1] >= e.end) continue;
    kept.push_back(i);
  }
  return kept;
}

std::vector<Entity> drop_allowed(std::vector<Entity> entities, std::vector<Span> allowed,
                                 const std::unordered_set<std::string>& values) {
  std::vector<Entity> kept;
  for (size_t i : kept_after_allow(entities, std::move(allowed), values)) kept.push_back(std::move(entities[i]));
  return kept;
}

std::vector<Entity> merge_denied(std::vector<Entity> entities, std::vector<Entity> denied,
                                 std::string_view text) {
  if (denied.empty()) return entities;
  std::vector<Entity> out;
  for (MergedEntity& m : merge_denied_from(std::move(entities), std::move(denied), text)) {
    out.push_back(std::move(m.entity));
  }
  return out;
}

std::vector<MergedEntity> merge_denied_from(std::vector<Entity> entities, std::vector<Entity> denied,
                                            std::string_view text) {
  struct Item {
    Entity* e;
    bool denied;
    size_t index;
  };
  std::vector<Item> items;
  items.reserve(entities.size() + denied.size());
  for (size_t i = 0; i < entities.size(); ++i) items.push_back({&entities[i], false, i});
  for (Entity& e : denied) items.push_back({&e, true, kFromDenied});
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.e->start != b.e->start) return a.e->start < b.e->start;
    return a.e->end > b.e->end;
  });

  std::vector<MergedEntity> out;
  out.reserve(items.size());
  // Byte offsets of run bounds, found by walking forward: runs come in text order.
  size_t cursor_cp = 0, cursor_byte = 0;
  auto byte_at = [&](uint64_t cp) {
    if (cp < cursor_cp) cursor_cp = cursor_byte = 0;
    while (cursor_cp < cp && cursor_byte < text.size()) {
      cursor_byte += utf8::seq_len(static_cast<unsigned char>(text[cursor_byte]));
      ++cursor_cp;
    }
    return std::min(cursor_byte, text.size());
  };

  auto flush = [&](size_t from, size_t to, uint64_t start, uint64_t end) {
    const Item* first_denied = nullptr;
    const Item* whole_entity = nullptr;
    bool denied_whole = false;
    for (size_t i = from; i < to; ++i) {
      const Item& it = items[i];
      bool whole = it.e->start == start && it.e->end == end;
      if (it.denied) {
        if (first_denied == nullptr) first_denied = &it;
        denied_whole = denied_whole || whole;
      } else if (whole && whole_entity == nullptr) {
        whole_entity = &it;
      }
    }
    if (first_denied == nullptr) {
      for (size_t i = from; i < to; ++i) out.push_back({std::move(*items[i].e), items[i].index});
    } else if (whole_entity != nullptr && !denied_whole) {
      out.push_back({std::move(*whole_entity->e), whole_entity->index});
    } else if (first_denied->e->start == start && first_denied->e->end == end) {
      out.push_back({std::move(*first_denied->e), kFromDenied});
    } else {
      size_t b = byte_at(start), e = byte_at(end);
      out.push_back({Entity{std::string(text.substr(b, e - b)), first_denied->e->type, start, end, 1.0,
                            first_denied->e->layer},
                     kFromDenied});
    }
  };

  size_t run_from = 0;
  uint64_t run_start = 0, run_end = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Entity& e = *items[i].e;
    if (i > run_from && e.start >= run_end) {
      flush(run_from, i, run_start, run_end);
      run_from = i;
    }
    if (i == run_from) {
      run_start = e.start;
      run_end = e.end;
    } else {
      run_end = std::max(run_end, e.end);
    }
  }
  flush(run_from, items.size(), run_start, run_end);
  return out;
}

}  // namespace quelt
