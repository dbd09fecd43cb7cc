#include "core/detect/token_boundaries.h"

#include <utility>

namespace quelt {

bool cuts_a_token(const CodePoints& cps, uint64_t start, uint64_t end) {
  if (start >= end || end > cps.size()) return false;
  auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
  // Only a cut at a digit counts: word-shaped values (a diagnosis cut at its
  // length limit) would otherwise be lost instead of shortened.
  bool head = start > 0 && is_ascii_alnum(cps.at(start - 1)) && digit(cps.at(start));
  bool tail = end < cps.size() && digit(cps.at(end - 1)) && is_ascii_alnum(cps.at(end));
  return head || tail;
}

std::vector<Entity> drop_token_fragments(std::string_view text, std::vector<Entity> entities) {
  CodePoints cps(text);
  std::vector<Entity> out;
  out.reserve(entities.size());
  for (Entity& e : entities) {
    if (!cuts_a_token(cps, e.start, e.end)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace quelt
