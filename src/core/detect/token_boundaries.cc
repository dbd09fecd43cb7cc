#include "core/detect/token_boundaries.h"

#include <utility>

namespace quelt {

bool cuts_a_token(const CodePoints& cps, uint64_t start, uint64_t end) {
  if (start >= end || end > cps.size()) return false;
  auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
  auto word = [](uint32_t c) { return is_ascii_alnum(c) || c == '_'; };
  // A dot joins a token when a letter or digit stands on its far side ("app.8057108993.js").
  auto joined_before = [&](uint64_t i) {
    return i > 0 && (word(cps.at(i - 1)) || (cps.at(i - 1) == '.' && i > 1 && word(cps.at(i - 2))));
  };
  auto joined_after = [&](uint64_t i) {
    return i < cps.size() && (word(cps.at(i)) || (cps.at(i) == '.' && i + 1 < cps.size() && word(cps.at(i + 1))));
  };
  // A span may start inside a word only where a letter meets a digit: "diagnostic"
  // holds no "agnostic". At its end only a cut at a digit counts: a word-shaped
  // value cut at its length limit (a diagnosis) is shortened, not wrong.
  uint32_t first = cps.at(start);
  bool head = (digit(first) && joined_before(start)) ||
              (is_ascii_alnum(first) && !digit(first) && start > 0 && is_ascii_alnum(cps.at(start - 1)) &&
               !digit(cps.at(start - 1)));
  bool tail = digit(cps.at(end - 1)) && joined_after(end);
  return head || tail;
}

std::vector<Entity> drop_token_fragments(std::string_view text, std::vector<Entity> entities) {
  CodePoints cps(text);
  std::vector<Entity> out;
  out.reserve(entities.size());
  for (Entity& e : entities) {
    // Their trigger words are often glued to the value ("QQ12345678").
    bool glued_trigger = e.type == "qq" || e.type == "wechat" || e.type == "imei";
    if (glued_trigger || !cuts_a_token(cps, e.start, e.end)) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace quelt
