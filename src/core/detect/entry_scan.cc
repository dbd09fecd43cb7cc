#include "core/detect/entry_scan.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/util/utf8.h"

namespace quelt {
namespace {

constexpr size_t kContextWindow = 45;  // bytes on each side of a match
// Start positions of one entry that may run out of steps in one call before
// its scan gives up: each costs a full step budget, twice.
constexpr size_t kMaxLimitedStarts = 64;

// The Latin keywords must start a word: "Server", "never" and "observer" end
// in "ver" but say nothing about the number after them.
constexpr std::string_view kPrefixContext =
    R"((?i)(?:(?<![A-Za-z0-9])(?:version|ver|v\.|order\s*#|product\s*code|serial\s*#|isbn|sku|calculate)|计算|订单号|编号|版本|序列号)\s*$)";
constexpr std::string_view kSuffixContext = R"(^\s*[/\*\+\-=%\^](?:\s*\d))";

struct ContextExpressions {
  std::shared_ptr<const Regex> prefix = Regex::compile_fixed(kPrefixContext);
  std::shared_ptr<const Regex> suffix = Regex::compile_fixed(kSuffixContext);
};

const ContextExpressions& context_expressions() {
  static const ContextExpressions* c = new ContextExpressions();  // thread-safe one-time init
  return *c;
}

bool at_boundary(std::string_view s, size_t i) {
  return i >= s.size() || !utf8::is_continuation(static_cast<unsigned char>(s[i]));
}

bool ascii_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// False when kPrefixContext cannot match `before`: each of its keywords ends
// in n, r, e, u (either case), '.', '#' or an ideograph, and only spaces may
// follow it. A byte outside ASCII leaves the answer to the expression.
bool prefix_may_match(std::string_view before) {
  for (size_t i = before.size(); i-- > 0;) {
    auto b = static_cast<unsigned char>(before[i]);
    if (b >= 0x80) return true;
    if (ascii_space(b)) continue;
    unsigned char lower = b | 0x20;
    return b == '.' || b == '#' || lower == 'n' || lower == 'r' || lower == 'e' || lower == 'u';
  }
  return false;
}

// False when kSuffixContext cannot match at the start of `after`: past the
// spaces comes one of its operators.
bool suffix_may_match(std::string_view after) {
  for (unsigned char b : after) {
    if (b >= 0x80) return true;
    if (ascii_space(b)) continue;
    return std::string_view("/*+-=%^").find(static_cast<char>(b)) != std::string_view::npos;
  }
  return false;
}

// True when the match at bytes [s, e) reads as a version/order number or an
// arithmetic operand and should be dropped. With `quick`, contexts that
// cannot match are ruled out without the engine.
bool rejected_by_context(std::string_view text, size_t s, size_t e, MatchData& prefix_md,
                         MatchData& suffix_md, bool quick) {
  const ContextExpressions& ctx = context_expressions();
  size_t from = s > kContextWindow ? s - kContextWindow : 0;
  while (from > 0 && !at_boundary(text, from)) --from;
  std::string_view before = text.substr(from, s - from);
  if ((!quick || prefix_may_match(before)) && ctx.prefix->search(before, 0, prefix_md) == Regex::Outcome::kMatch) {
    return true;
  }

  size_t to = std::min(text.size(), e + kContextWindow);
  while (to < text.size() && !at_boundary(text, to)) ++to;
  std::string_view after = text.substr(e, to - e);
  return (!quick || suffix_may_match(after)) && ctx.suffix->match_at(after, 0, suffix_md) == Regex::Outcome::kMatch;
}

// Narrows the match at bytes [s, e) to the named group: searches again in
// the text from s on (look-behind sees nothing before s). Leaves s and e as
// they are when the group is missing, did not take part, or the search fails.
void narrow_to_group(const Regex& re, int group, std::string_view text, size_t& s, size_t& e,
                     MatchData& md) {
  if (group < 0) return;
  std::string_view rest = text.substr(s);
  if (re.search(rest, 0, md) != Regex::Outcome::kMatch) return;
  auto span = md.group(group);
  if (!span) return;
  e = s + span->second;
  s = s + span->first;
}

// After a search from p ran out of steps: tries each start from p on alone
// until one matches (kMatch, md holds it) or runs out of steps itself
// (kError, failed is its byte offset); kNoMatch when neither happens.
Regex::Outcome locate_limited_start(const Regex& re, std::string_view text, size_t p,
                                   MatchData& md, size_t& failed) {
  for (size_t q = p; q <= text.size();
       q += q < text.size() ? utf8::seq_len(static_cast<unsigned char>(text[q])) : 1) {
    Regex::Outcome st = re.match_at(text, q, md);
    if (st == Regex::Outcome::kNoMatch) continue;
    failed = q;
    return st;
  }
  return Regex::Outcome::kNoMatch;
}

}  // namespace

EntryScan::EntryScan(std::string_view text, const CallerPattern& entry, uint32_t index, const Regex& re,
                     const Prefilter& pf, std::optional<WindowFeed> feed, const std::vector<uint64_t>* sifted,
                     Validator (*lookup)(std::string_view), bool quick_context)
    : text_(text),
      entry_(entry),
      index_(index),
      re_(re),
      feed_(std::move(feed)),
      lookup_(lookup),
      quick_context_(quick_context),
      md_(re) {
  if (feed_) {
    windows_.emplace(re, pf, std::vector<SearchWindow>{});
  } else if (sifted != nullptr) {
    sieved_.emplace(re, *sifted);
  }
}

void EntryScan::prepare() {
  prepared_ = true;
  if (entry_.group) {
    group_ = re_.group_number(*entry_.group);
    if (group_ >= 0) group_md_.emplace(re_);
  }
  if (entry_.check_context) {
    prefix_md_.emplace(*context_expressions().prefix);
    suffix_md_.emplace(*context_expressions().suffix);
  }
  if (entry_.validator) validator_ = lookup_(*entry_.validator);
}

void EntryScan::run(size_t bound, std::vector<RawMatch>& out) {
  if (done_) return;
  const std::string_view text = text_;
  const bool last = bound >= text.size();
  if (windows_) {
    windows_->refill(*feed_, last ? SIZE_MAX : bound);
  } else if (!last) {
    return;  // a search at every position runs once, to the end
  }
  while (p_ <= text.size()) {
    Regex::Outcome st = windows_  ? windows_->search(text, p_, md_)
                        : sieved_ ? sieved_->search(text, p_, md_)
                                  : re_.search(text, p_, md_);
    if (st == Regex::Outcome::kError) {
      if (limited_starts_ == kMaxLimitedStarts) break;
      size_t failed = p_;
      st = locate_limited_start(re_, text, p_, md_, failed);
      if (st == Regex::Outcome::kError) {
        ++limited_starts_;
        p_ = failed + (failed < text.size() ? utf8::seq_len(static_cast<unsigned char>(text[failed])) : 1);
        continue;
      }
      if (st == Regex::Outcome::kNoMatch) break;  // every later start was tried
    }
    if (st != Regex::Outcome::kMatch) {
      // The windows so far are spent; later ones may follow.
      if (!last && !feed_->done()) return;
      break;
    }
    auto whole = md_.group(0);
    if (!whole) break;
    auto [s, e] = *whole;
    if (e > s) {
      p_ = e;
    } else {
      // An empty match moves on by one whole character; one past the end finishes.
      p_ = s + (s < text.size() ? utf8::seq_len(static_cast<unsigned char>(text[s])) : 1);
      while (p_ < text.size() && !at_boundary(text, p_)) ++p_;
    }
    if (!prepared_) prepare();
    if (entry_.check_context && rejected_by_context(text, s, e, *prefix_md_, *suffix_md_, quick_context_)) continue;
    if (group_md_) narrow_to_group(re_, group_, text, s, e, *group_md_);

    bool refused = validator_ != nullptr && !validator_(text.substr(s, e - s));
    out.push_back(RawMatch{s, e, index_, refused});
  }
  done_ = true;
}

}  // namespace quelt
