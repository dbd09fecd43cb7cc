#include "core/restore/reserved_range.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/util/multi_match.h"
#include "core/fake/pools.h"
#include "core/util/regex.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

std::string escape_join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back('|');
    out += escape_pattern(items[i]);
  }
  return out;
}

// Fills the one "{}" of a template with value, inserted as it is.
std::string fill(std::string_view tmpl, std::string_view value) {
  size_t at = tmpl.find("{}");
  std::string out(tmpl.substr(0, at));
  out += value;
  out += tmpl.substr(at + 2);
  return out;
}

// The default list, and for each row whose regex is a plain alternation of
// literals the same literals in alternation order (empty for the others):
// those rows are matched by the multi-string matcher, which keeps the
// combined regular expression free of CJK first characters that would make
// it try every alternative at every CJK character.
struct DefaultRows {
  std::vector<ReservedRow> rows;
  std::vector<std::vector<std::string>> literals;
};

Result<DefaultRows> build_default_rows() {
  const auto& zh = zh_faker_data();
  if (!zh.ok()) return zh.error();
  const auto& en = en_faker_data();
  if (!en.ok()) return en.error();

  std::vector<std::string> districts;
  for (const auto& c : zh->reserved_cities) {
    if (std::find(districts.begin(), districts.end(), c.district) == districts.end()) {
      districts.push_back(c.district);
    }
  }
  std::sort(districts.begin(), districts.end());  // std::string compares bytes as unsigned

  DefaultRows d;
  d.rows = std::vector<ReservedRow>{
      {"phone_zh", R"((?<!\d)19999\d{6}(?!\d))"},
      {"phone_landline_zh", R"((?<!\d)099-?\d{8}(?!\d))"},
      {"id_number_zh", R"((?<!\d)999\d{14}[\dX](?!\d))"},
      {"bank_card_zh", R"((?<!\d)999999\d{10}(?!\d))"},
      {"passport_zh", R"((?<![A-Z])[EG]99999\d{3}(?![0-9A-Z]))"},
      {"hk_id_zh", fill(R"((?<![A-Z]){}\d{6}\((?:\d|X)\))", zh->hkid_reserved_letter)},
      {"tw_id_zh", fill(R"((?<![A-Za-z0-9]){}\d{9}(?!\d))", zh->twid_reserved_letter)},
      {"macau_id_zh", fill(R"((?<!\d){}/\d{6}/\d(?!\d))", zh->macau_reserved_lead)},
      {"taiwan_arc_zh", fill(R"((?<![A-Za-z0-9]){}\d{8}(?!\d))", zh->twarc_reserved_prefix)},
      {"license_plate_zh", "[\u6D4B\u9886][A-Z]99999"},
      {"person_zh", escape_join(zh->reserved_person_names)},
      {"address_zh", fill("\u6EE8\u6D77\u5E02(?:{})", escape_join(districts))},
      {"phone_en", R"(\(555\)\s*555-01\d{2})"},
      {"ssn_en", R"((?<!\d)999-\d{2}-\d{4}(?!\d))"},
      {"credit_card_en", R"((?<!\d)999999\d{10}(?!\d))"},
      {"person_en", escape_join(en->reserved_person_names_en)},
      {"address_en", escape_join(en->reserved_addresses_en)},
      {"email_shared", R"(@example\.(?:com|org|net)\b)"},
      {"ipv4_shared", R"((?<!\d)(?:192\.0\.2|198\.51\.100|203\.0\.113)\.\d{1,3}(?!\d))"},
      {"ipv6_shared", R"(\b2001:db8::[0-9a-fA-F]{1,4}\b)"},
      {"mac_shared", R"((?<![0-9A-Fa-f:])00:00:5E:00:53:[0-9A-Fa-f]{2}(?![0-9A-Fa-f:]))"},
  };
  d.literals.resize(d.rows.size());
  auto literals_of = [&](std::string_view name) -> std::vector<std::string>& {
    for (size_t i = 0; i < d.rows.size(); ++i) {
      if (d.rows[i].name == name) return d.literals[i];
    }
    return d.literals.front();  // not reached: every name below is a row
  };
  // "[测领][A-Z]99999" spelled out.
  for (std::string_view lead : {std::string_view("\u6D4B"), std::string_view("\u9886")}) {
    for (char c = 'A'; c <= 'Z'; ++c) {
      literals_of("license_plate_zh").push_back(std::string(lead) + c + "99999");
    }
  }
  literals_of("person_zh") = zh->reserved_person_names;
  for (const auto& district : districts) {
    literals_of("address_zh").push_back("\u6EE8\u6D77\u5E02" + district);
  }
  literals_of("person_en") = en->reserved_person_names_en;
  literals_of("address_en") = en->reserved_addresses_en;
  return d;
}

const Result<DefaultRows>& default_rows() {
  static const Result<DefaultRows> rows = build_default_rows();
  return rows;
}

// The regular-expression rows of one scan, combined into one pattern of
// named groups; `rows` maps each group (in list order) to its row.
struct RegexPart {
  std::shared_ptr<const Regex> re;
  std::vector<std::pair<int, size_t>> groups;  // (group number, row position)
};

std::string combined_pattern(const std::vector<ReservedRow>& rows,
                             const std::vector<size_t>& positions) {
  std::string p;
  for (size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) p.push_back('|');
    const ReservedRow& row = rows[positions[i]];
    p += "(?P<" + row.name + ">" + row.regex + ")";
  }
  return p;
}

Result<RegexPart> compile_part(const std::vector<ReservedRow>& rows,
                               const std::vector<size_t>& positions) {
  std::string pattern = combined_pattern(rows, positions);
  auto re = Regex::compile(pattern);
  if (!re.ok()) {
    return Error::internal("reserved_range: regex compile failed: " + re.error().message +
                           "\n\nPattern: " + pattern);
  }
  RegexPart part{std::move(re).value(), {}};
  for (size_t pos : positions) part.groups.emplace_back(part.re->group_number(rows[pos].name), pos);
  return part;
}

// Literal rows of one scan (default literal rows and overrides): every
// string of every such row in one matcher, ids assigned row by row in list
// order, so that the lowest id at a position is the earliest row's first
// listed string.
struct LiteralPart {
  std::optional<MultiMatcher> matcher;
  std::vector<size_t> row_of;    // per id
  std::vector<size_t> length_of; // per id, bytes
};

// Which rows a scan uses, and how: regex rows in list order, literal rows
// with their strings (which must outlive the scan).
struct ScanRows {
  std::vector<size_t> regex;
  std::vector<std::pair<size_t, const std::vector<std::string>*>> literal;
  bool regex_as_default = true;  // the regex rows are those of the default list
  bool as_default = true;        // no override names a row
};

using OverridesByName = std::unordered_map<std::string_view, const std::vector<std::string>*>;

// Later entries of a name overwrite earlier ones, so the last one counts.
OverridesByName by_name_of(const ReservedOverrides* overrides) {
  OverridesByName by_name;
  if (overrides != nullptr) {
    for (const auto& [name, list] : *overrides) by_name[name] = &list;
  }
  return by_name;
}

ScanRows plan_rows(const DefaultRows& d, const ReservedOverrides* overrides) {
  OverridesByName by_name = by_name_of(overrides);
  ScanRows plan;
  for (size_t i = 0; i < d.rows.size(); ++i) {
    auto it = by_name.find(d.rows[i].name);
    if (it != by_name.end()) {
      plan.as_default = false;
      if (d.literals[i].empty()) plan.regex_as_default = false;
      if (!it->second->empty()) plan.literal.emplace_back(i, it->second);  // empty: removed
    } else if (!d.literals[i].empty()) {
      plan.literal.emplace_back(i, &d.literals[i]);
    } else {
      plan.regex.push_back(i);
    }
  }
  return plan;
}

void build_literals(const ScanRows& plan, LiteralPart& part) {
  std::vector<std::string_view> strings;
  for (const auto& [row, list] : plan.literal) {
    for (const auto& s : *list) {
      strings.push_back(s);
      part.row_of.push_back(row);
      part.length_of.push_back(s.size());
    }
  }
  part.matcher.emplace(strings);
}

const Result<RegexPart>& default_regex_part() {
  static const Result<RegexPart> part = []() -> Result<RegexPart> {
    const auto& d = default_rows();
    if (!d.ok()) return d.error();
    return compile_part(d->rows, plan_rows(*d, nullptr).regex);
  }();
  return part;
}

const LiteralPart& default_literal_part() {
  static const LiteralPart part = [] {
    LiteralPart p;
    const auto& d = default_rows();
    if (d.ok()) build_literals(plan_rows(*d, nullptr), p);
    return p;
  }();
  return part;
}

struct Candidate {
  size_t start = 0, end = 0, row = 0;
};

std::optional<Candidate> next_regex(const RegexPart& part, MatchData& md, std::string_view text,
                                    size_t from, bool& failed) {
  Regex::Outcome st = part.re->search(text, from, md);
  if (st == Regex::Outcome::kError) failed = true;
  if (st != Regex::Outcome::kMatch) return std::nullopt;
  auto [s, e] = *md.group(0);
  for (const auto& [group, row] : part.groups) {
    if (md.group(group)) return Candidate{s, e, row};
  }
  return Candidate{s, e, part.groups.empty() ? 0 : part.groups.front().second};
}

std::optional<Candidate> next_literal(const LiteralPart& part, std::vector<uint32_t>& ids,
                                      std::string_view text, size_t from) {
  auto s = part.matcher->leftmost_start(text, from);
  if (!s) return std::nullopt;
  part.matcher->patterns_at(text, *s, ids);
  uint32_t best = *std::min_element(ids.begin(), ids.end());
  return Candidate{*s, *s + part.length_of[best], part.row_of[best]};
}

void scan(std::string_view text, const RegexPart* regex, const LiteralPart* literals,
          const std::vector<ReservedRow>& rows, const std::function<void(const PollutionFinding&)>& emit) {
  std::optional<MatchData> md;
  if (regex != nullptr) md.emplace(*regex->re);
  std::vector<uint32_t> ids;
  std::optional<Candidate> rx, lit;
  bool rx_done = regex == nullptr, lit_done = literals == nullptr;
  utf8::CharCounter chars(text);
  size_t p = 0;
  while (p <= text.size()) {
    // A candidate found earlier stays the leftmost one while it starts at or after p.
    if (!rx_done && (!rx || rx->start < p)) {
      bool failed = false;
      rx = next_regex(*regex, *md, text, p, failed);
      if (failed) break;  // the step budget ran out: the scan ends here
      rx_done = !rx;
    }
    if (!lit_done && (!lit || lit->start < p)) {
      lit = next_literal(*literals, ids, text, p);
      lit_done = !lit;
    }
    const Candidate* win = nullptr;
    if (!rx_done) win = &*rx;
    if (!lit_done && (win == nullptr || lit->start < win->start ||
                      (lit->start == win->start && lit->row < win->row))) {
      win = &*lit;
    }
    if (win == nullptr) break;
    Candidate c = *win;
    size_t start = chars.chars_before(c.start);
    size_t end = chars.chars_before(c.end);
    emit(PollutionFinding{start, end, rows[c.row].name});
    p = c.end > c.start ? c.end
                        : c.start + (c.start < text.size()
                                         ? utf8::seq_len(static_cast<unsigned char>(text[c.start]))
                                         : 1);
  }
}

}  // namespace

Result<std::vector<ReservedRow>> reserved_range_patterns(const ReservedOverrides* overrides) {
  const auto& d = default_rows();
  if (!d.ok()) return d.error();
  const auto& rows = d->rows;
  if (overrides == nullptr) return rows;
  OverridesByName by_name = by_name_of(overrides);
  std::vector<ReservedRow> out;
  for (const auto& row : rows) {
    auto it = by_name.find(row.name);
    if (it == by_name.end()) {
      out.push_back(row);
    } else if (!it->second->empty()) {
      out.push_back(ReservedRow{row.name, escape_join(*it->second)});
    }
  }
  return out;
}

Status for_each_pollution(std::string_view text, const ReservedOverrides* overrides,
                          const std::function<void(const PollutionFinding&)>& fn) {
  const auto& d = default_rows();
  if (!d.ok()) return d.error();
  ScanRows plan = plan_rows(*d, overrides);
  if (plan.regex.empty() && plan.literal.empty()) return ok_status();

  const RegexPart* regex = nullptr;
  std::optional<Result<RegexPart>> own_regex;
  if (!plan.regex.empty()) {
    if (plan.regex_as_default) {
      const auto& part = default_regex_part();
      if (!part.ok()) return part.error();
      regex = &*part;
    } else {
      own_regex.emplace(compile_part(d->rows, plan.regex));
      // A combined pattern that does not compile yields no findings.
      if (!own_regex->ok()) return ok_status();
      regex = &own_regex->value();
    }
  }
  const LiteralPart* literals = nullptr;
  LiteralPart own_literals;
  if (!plan.literal.empty()) {
    if (plan.as_default) {
      literals = &default_literal_part();
    } else {
      build_literals(plan, own_literals);
      literals = &own_literals;
    }
  }
  scan(text, regex, literals, d->rows, fn);
  return ok_status();
}

Result<std::vector<PollutionFinding>> scan_for_pollution(std::string_view text,
                                                         const ReservedOverrides* overrides) {
  std::vector<PollutionFinding> findings;
  Status st = for_each_pollution(text, overrides, [&](const PollutionFinding& f) { findings.push_back(f); });
  if (!st.ok()) return st.error();
  return findings;
}

}  // namespace quelt
