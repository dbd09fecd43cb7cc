#include "core/detect/term_list.h"

#include <algorithm>
#include <unordered_map>

#include "core/util/utf8.h"

namespace quelt {
namespace {

constexpr uint8_t kWordStart = 1;  // the term begins with an ASCII letter or digit
constexpr uint8_t kWordEnd = 2;    // the term ends with one

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

TermList::TermList(const std::vector<std::string_view>& terms, const std::vector<std::string_view>& types)
    : matcher_(std::vector<std::string_view>(terms.begin(), terms.begin() + std::min(terms.size(), types.size()))) {
  size_t n = std::min(terms.size(), types.size());
  std::unordered_map<std::string_view, uint32_t> ids;
  type_of_.reserve(n);
  edges_.reserve(n);
  length_.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto [it, fresh] = ids.try_emplace(types[i], static_cast<uint32_t>(type_names_.size()));
    if (fresh) type_names_.emplace_back(types[i]);
    type_of_.push_back(it->second);
    std::string_view t = terms[i];
    uint8_t e = 0;
    if (!t.empty() && ascii_alnum(static_cast<unsigned char>(t.front()))) e |= kWordStart;
    if (!t.empty() && ascii_alnum(static_cast<unsigned char>(t.back()))) e |= kWordEnd;
    edges_.push_back(e);
    length_.push_back(static_cast<uint32_t>(t.size()));
  }
  // The keys viewed the callers' strings; the names are copies, so nothing outlives them.
}

std::vector<Entity> TermList::find(std::string_view text) const {
  std::vector<Entity> out;
  if (matcher_.empty()) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::vector<uint32_t> ids;
  size_t pos = 0, counted = 0;
  uint64_t cp = 0;  // code points before byte `counted`
  while (auto start = matcher_.leftmost_start(text, pos)) {
    size_t at = *start;
    matcher_.patterns_at(text, at, ids);
    bool left_ok = at == 0 || !ascii_alnum(s[at - 1]);
    uint32_t chosen = UINT32_MAX;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {  // longest first
      size_t end = at + length_[*it];
      if ((edges_[*it] & kWordStart) && !left_ok) continue;
      if ((edges_[*it] & kWordEnd) && end < text.size() && ascii_alnum(s[end])) continue;
      chosen = *it;
      break;
    }
    if (chosen == UINT32_MAX) {
      pos = at + utf8::seq_len(s[at]);
      continue;
    }
    size_t end = at + length_[chosen];
    cp += utf8::count(text.substr(counted, at - counted));
    uint64_t cp_end = cp + utf8::count(text.substr(at, end - at));
    out.push_back(Entity{std::string(text.substr(at, end - at)), type_names_[type_of_[chosen]], cp, cp_end, 1.0, 0});
    cp = cp_end;
    counted = pos = end;
  }
  return out;
}

}  // namespace quelt
