// A detected span that starts or ends inside a run of ASCII letters, digits
// and underscores (or a dot between such characters) is a piece of a longer
// token (a hash, an API key, a longer number, a file name), not a value of
// its own: "id 123401234567890" holds no phone number.
#pragma once

#include <string_view>
#include <vector>

#include "core/detect/span_text.h"
#include "core/detect/entity.h"

namespace quelt {

// True when the span of bytes [s, e) of t.text() cuts through such a run: at
// its start next to a digit, or between two letters; at its end next to a digit.
bool cuts_a_token(const SpanText& t, size_t s, size_t e);

// The entities (offsets into valid UTF-8 `text`) that cut no token, in their
// order. Scripts without ASCII letters are untouched: "电话13812345678" stays,
// and so do QQ, WeChat and IMEI values, whose labels are often glued to them.
std::vector<Entity> drop_token_fragments(std::string_view text, std::vector<Entity> entities);

// The indices (ascending) of the entities that drop_token_fragments keeps,
// for callers that carry data beside each entity.
std::vector<size_t> token_rule_survivors(std::string_view text, const std::vector<Entity>& entities);
// True when the rule keeps e, which spans bytes [s, e_byte) of t.text().
bool token_rule_keeps(const SpanText& t, const Entity& e, size_t s, size_t e_byte);

}  // namespace quelt
