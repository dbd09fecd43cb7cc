#include "core/restore/grammar.h"

#include <array>
#include <memory>
#include <utility>

#include "core/util/regex.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

struct Rule {
  std::shared_ptr<const Regex> re;
  std::string replacement;  // "$1" inserts group 1; everything else is literal
};

// First-person form, third-person form.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kVerbPairs{{
    {"am", "is"}, {"have", "has"}, {"do", "does"}, {"don't", "doesn't"}}};

struct Rules {
  std::vector<Rule> normalize;
  std::vector<Rule> restore;
  std::string error;  // non-empty when a rule failed to compile
};

void add_rule(Rules& rules, std::vector<Rule>& list, const std::string& pattern,
              std::string replacement) {
  auto re = Regex::compile(pattern);
  if (!re.ok()) {
    if (rules.error.empty()) rules.error = "grammar rule " + pattern + ": " + re.error().message;
    return;
  }
  list.push_back(Rule{std::move(re).value(), std::move(replacement)});
}

const Rules& rules() {
  static const Rules r = [] {
    Rules rs;
    for (const auto& [first, third] : kVerbPairs) {
      add_rule(rs, rs.normalize, "(\\b[A-Z]+-\\d+) " + std::string(first) + "\\b",
               "$1 " + std::string(third));
    }
    add_rule(rs, rs.normalize, "(\\b[A-Z]+-\\d+)'m\\b", "$1 is");
    add_rule(rs, rs.normalize, "(\\b[A-Z]+-\\d+)'ve\\b", "$1 has");
    for (const auto& [first, third] : kVerbPairs) {
      add_rule(rs, rs.restore, "\\bI " + std::string(third) + "\\b", "I " + std::string(first));
    }
    return rs;
  }();
  return r;
}

void append_replacement(std::string& out, const Rule& rule, std::string_view text,
                        const MatchData& md) {
  const std::string& rep = rule.replacement;
  for (size_t i = 0; i < rep.size(); ++i) {
    if (rep[i] == '$' && i + 1 < rep.size() && rep[i + 1] == '1') {
      if (auto g = md.group(1)) out.append(text.substr(g->first, g->second - g->first));
      ++i;
    } else {
      out.push_back(rep[i]);
    }
  }
}

Result<std::string> replace_all(const Rule& rule, std::string_view text) {
  MatchData md(*rule.re);
  std::string out;
  size_t copied = 0, pos = 0;
  while (pos <= text.size()) {
    Regex::Outcome st = rule.re->search(text, pos, md);
    if (st == Regex::Outcome::kNoMatch) break;
    if (st == Regex::Outcome::kError) return Error::internal("grammar: regex error");
    auto [s, e] = *md.group(0);
    out.append(text.substr(copied, s - copied));
    append_replacement(out, rule, text, md);
    copied = e;
    // The rules never match empty text; stepping on keeps the loop finite if one did.
    pos = e;
    if (e == s) pos += e < text.size() ? utf8::seq_len(static_cast<unsigned char>(text[e])) : 1;
  }
  out.append(text.substr(copied));
  return out;
}

Result<std::string> apply(const std::vector<Rule>& list, std::string_view text) {
  if (!rules().error.empty()) return Error::internal(rules().error);
  std::string current(text);
  for (const Rule& rule : list) {
    auto next = replace_all(rule, current);
    if (!next.ok()) return next;
    current = std::move(next).value();
  }
  return current;
}

}  // namespace

const std::vector<std::string>& self_ref_pronouns() {
  static const std::vector<std::string> pronouns{"I",  "me", "my",  "mine", "myself",
                                                 "we", "us", "our", "ours", "ourselves"};
  return pronouns;
}

bool is_self_ref_pronoun(std::string_view value) {
  for (const auto& p : self_ref_pronouns()) {
    if (value == p) return true;
  }
  return false;
}

Result<std::string> normalize_grammar_en(std::string_view text,
                                         const std::vector<std::string>& key_values) {
  bool triggered = false;
  for (const auto& v : key_values) triggered = triggered || is_self_ref_pronoun(v);
  if (!triggered) return std::string(text);
  return apply(rules().normalize, text);
}

Result<std::string> restore_grammar_en(std::string_view text) {
  return apply(rules().restore, text);
}

}  // namespace quelt
