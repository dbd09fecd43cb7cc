#include "core/detect/token_boundaries.h"

#include <string_view>
#include <utility>

namespace quelt {

// Strings are compared with literals as views: their lengths first, no strlen.
using namespace std::string_view_literals;

namespace {

bool digit(uint32_t c) { return c >= '0' && c <= '9'; }
bool word(uint32_t c) { return is_ascii_alnum(c) || c == '_'; }

}  // namespace

bool cuts_a_token(const SpanText& t, size_t s, size_t e) {
  if (s >= e) return false;
  // A dot joins a token when a letter or digit stands on its far side ("app.8057108993.js").
  size_t back = 0;
  uint32_t before = t.before_byte(s, &back);
  bool joined_before = word(before) || (before == '.' && word(t.before_byte(back)));
  uint32_t after = t.at_byte(e);
  bool joined_after = word(after) || (after == '.' && word(t.at_byte(e + 1)));
  // A span may start inside a word only where a letter meets a digit: "diagnostic"
  // holds no "agnostic". At its end only a cut at a digit counts: a word-shaped
  // value cut at its length limit (a diagnosis) is shortened, not wrong.
  uint32_t first = t.at_byte(s);
  bool head = (digit(first) && joined_before) ||
              (is_ascii_alnum(first) && !digit(first) && is_ascii_alnum(before) && !digit(before));
  bool tail = digit(t.before_byte(e)) && joined_after;
  return head || tail;
}

std::vector<size_t> token_rule_survivors(std::string_view text, const std::vector<Entity>& entities) {
  std::vector<uint64_t> offsets;
  offsets.reserve(entities.size() * 2);
  for (const Entity& e : entities) {
    offsets.push_back(e.start);
    offsets.push_back(e.end);
  }
  SpanText t(text, std::move(offsets));
  std::vector<size_t> kept;
  kept.reserve(entities.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    const Entity& e = entities[i];
    if (token_rule_keeps(t, e, t.byte_of(e.start), t.byte_of(e.end))) kept.push_back(i);
  }
  return kept;
}

bool token_rule_keeps(const SpanText& t, const Entity& e, size_t s, size_t e_byte) {
  // Their trigger words are often glued to the value ("QQ12345678").
  bool glued_trigger = e.type == "qq"sv || e.type == "wechat"sv || e.type == "imei"sv;
  return glued_trigger || !cuts_a_token(t, s, e_byte);
}

std::vector<Entity> drop_token_fragments(std::string_view text, std::vector<Entity> entities) {
  std::vector<Entity> out;
  for (size_t i : token_rule_survivors(text, entities)) out.push_back(std::move(entities[i]));
  return out;
}

}  // namespace quelt
