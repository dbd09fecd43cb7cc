// Rules that drop detections which read as something else in context:
// - digits and number separators across a line break are two numbers;
// - an `ssn` written as nine bare digits, with no social-security word in
//   the 32 characters before it, is just a number;
// - an `ip_address` right after a build or version word ("build 2.1.136.6",
//   "firmware 10.2.0.1") is a build number;
// - an `email` right after "scheme://user:" is a URL's password and host;
// - an `nhs_number` written as ten bare digits needs an NHS word before it;
// - a run of bare digits that is the value of a machine key ("heap=5885937777",
//   "job:589902705923", "/orders/4869411111") is a counter or an id, unless
//   the key's name says what it holds ("msisdn=", "card_no:") or the type's
//   check is strong (cards, CPF, CNPJ, Chinese resident ID, RRN).
#pragma once

#include <string_view>
#include <vector>

#include "core/detect/entity.h"
#include "core/detect/span_text.h"

namespace quelt {

// The entities (offsets into valid UTF-8 `text`) that these rules keep, in order.
std::vector<Entity> apply_precision_rules(std::string_view text, std::vector<Entity> entities);

// The indices (ascending) of the entities that apply_precision_rules keeps,
// for callers that carry data beside each entity.
std::vector<size_t> precision_rule_survivors(std::string_view text, const std::vector<Entity>& entities);
// True when these rules keep e, which starts at byte s of t.text().
bool precision_rule_keeps(const SpanText& t, const Entity& e, size_t s);

}  // namespace quelt
