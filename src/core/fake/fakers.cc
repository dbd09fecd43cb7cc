#include "core/fake/fakers.h"

#include <array>

#include <charconv>
#include <memory>
#include <vector>

#include "core/util/checksums.h"
#include "core/fake/pools.h"
#include "core/util/regex.h"
#include "core/util/utf8.h"

namespace quelt {
namespace {

// Draws whose range is fixed in the program cannot be empty.
int64_t draw(ShakeRng& rng, int64_t a, int64_t b) { return rng.randint(a, b).value(); }

std::string padded(int64_t v, int width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out = v < 0 ? "-" : "";
  int fill = width - static_cast<int>(digits.size()) - static_cast<int>(out.size());
  if (fill > 0) out.append(static_cast<size_t>(fill), '0');
  return out + digits;
}

std::string hex(uint64_t v, bool upper, int width) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), alphabet[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (static_cast<int>(out.size()) < width) out.insert(0, static_cast<size_t>(width) - out.size(), '0');
  return out;
}

Result<Fake> plain(std::string fake) { return Fake{std::move(fake), {}}; }

// A pool entry with its other written forms (none when the map has no entry for it).
Result<Fake> pick_with_aliases(ShakeRng& rng, const std::vector<std::string>& pool,
                               const AliasMap& aliases) {
  auto i = rng.choice_index(pool.size());
  if (!i) return i.error();
  const std::string& entry = pool[*i];
  const std::vector<std::string>* a = find_aliases(aliases, entry);
  return Fake{entry, a == nullptr ? std::vector<std::string>{} : *a};
}

// ---- reserved-range fakers ----

Result<Fake> fake_phone_reserved(std::string_view, ShakeRng& rng) {
  return plain("19999" + rng.digits(6));
}

Result<Fake> fake_phone_landline_reserved(std::string_view, ShakeRng& rng) {
  return plain("099-" + rng.digits(8));
}

Result<Fake> fake_id_number_reserved(std::string_view, ShakeRng& rng) {
  std::string r = rng.digits(3);
  int64_t y = draw(rng, 1960, 2005);
  int64_t m = draw(rng, 1, 12);
  int64_t d = draw(rng, 1, 28);
  int64_t s = draw(rng, 0, 999);
  std::string body = "999" + r + padded(y, 4) + padded(m, 2) + padded(d, 2) + padded(s, 3);
  std::optional<char> check = checksums::gb11643_check_char(body);
  if (!check) return Error::internal("fake_id_number_reserved: malformed body");
  return plain(body + *check);
}

Result<Fake> fake_card_reserved(std::string_view, ShakeRng& rng) {
  std::string body = "999999" + rng.digits(9);
  std::optional<char> check = checksums::luhn_check_digit(body);
  if (!check) return Error::internal("fake_bank_card_reserved: malformed body");
  return plain(body + *check);
}

Result<Fake> fake_passport_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  auto i = rng.choice_index(zh->passport_prefixes.size());
  if (!i) return i.error();
  return plain(zh->passport_prefixes[*i] + "99999" + rng.digits(3));
}

Result<Fake> fake_license_plate_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  auto i = rng.choice_index(zh->plate_special_prefixes.size());
  if (!i) return i.error();
  char letter = static_cast<char>('A' + draw(rng, 0, 25));
  return plain(zh->plate_special_prefixes[*i] + letter + "99999");
}

Result<Fake> fake_address_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  auto i = rng.choice_index(zh->reserved_cities.size());
  if (!i) return i.error();
  const ZhCity& c = zh->reserved_cities[*i];
  auto j = rng.choice_index(c.streets.size());
  if (!j) return j.error();
  const std::string& street = c.streets[*j];
  std::string n = std::to_string(draw(rng, 1, 999));
  Fake out{c.city + c.district + street + n + "号", {}};
  for (const ZhAddressAlias& a : zh->reserved_addresses_zh_aliases) {
    if (a.city == c.city && a.district == c.district && a.street == street) {
      for (const std::string& alias : a.aliases) out.aliases.push_back(n + " " + alias);
      break;
    }
  }
  return out;
}

Result<Fake> fake_person_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  return pick_with_aliases(rng, zh->reserved_person_names, zh->reserved_person_names_aliases);
}

Result<Fake> fake_hkid_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  std::string d = rng.digits(6);
  std::optional<char> check = checksums::hkid_check_char(zh->hkid_reserved_letter, d);
  if (!check) return Error::internal("hkid letter must be one or two capital letters");
  return plain(zh->hkid_reserved_letter + d + "(" + *check + ")");
}

Result<Fake> fake_twid_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  if (zh->twid_reserved_letter.empty()) return Error::internal("twid letter is one char");
  std::string d = rng.digits(8);
  std::optional<char> check = checksums::twid_check_digit(zh->twid_reserved_letter[0], d);
  if (!check) return Error::internal("twid letter is one char");
  return plain(zh->twid_reserved_letter + d + *check);
}

Result<Fake> fake_macau_id_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  std::string d = rng.digits(6);
  int64_t c = draw(rng, 0, 9);
  return plain(zh->macau_reserved_lead + "/" + d + "/" + std::to_string(c));
}

Result<Fake> fake_taiwan_arc_reserved(std::string_view, ShakeRng& rng) {
  const auto& zh = zh_faker_data();
  if (!zh) return zh.error();
  return plain(zh->twarc_reserved_prefix + rng.digits(8));
}

Result<Fake> fake_phone_en_reserved(std::string_view, ShakeRng& rng) {
  return plain("(555) 555-01" + padded(draw(rng, 0, 99), 2));
}

Result<Fake> fake_ssn_en_reserved(std::string_view, ShakeRng& rng) {
  int64_t g = draw(rng, 1, 99);
  int64_t s = draw(rng, 1, 9999);
  return plain("999-" + padded(g, 2) + "-" + padded(s, 4));
}

Result<Fake> fake_address_en_reserved(std::string_view, ShakeRng& rng) {
  const auto& en = en_faker_data();
  if (!en) return en.error();
  return pick_with_aliases(rng, en->reserved_addresses_en, en->reserved_addresses_en_aliases);
}

Result<Fake> fake_person_en_reserved(std::string_view, ShakeRng& rng) {
  const auto& en = en_faker_data();
  if (!en) return en.error();
  return pick_with_aliases(rng, en->reserved_person_names_en,
                           en->reserved_person_names_en_aliases);
}

Result<Fake> fake_email_reserved(std::string_view, ShakeRng& rng) {
  const auto& shared = shared_faker_data();
  if (!shared) return shared.error();
  int64_t n = draw(rng, 1000, 99999);  // the number is drawn before the domain
  auto i = rng.choice_index(shared->rfc2606_domains.size());
  if (!i) return i.error();
  const std::string& domain = shared->rfc2606_domains[*i];
  // Written in place: the address is longer than a string holds without allocating.
  std::string out;
  out.reserve(10 + domain.size());
  out.append("user").append(std::to_string(n)).append(1, '@').append(domain);
  return plain(std::move(out));
}

Result<Fake> fake_ip_reserved(std::string_view value, ShakeRng& rng) {
  if (value.find(':') != std::string_view::npos) {
    return plain("2001:db8::" + hex(static_cast<uint64_t>(draw(rng, 1, 65535)), false, 1));
  }
  const auto& shared = shared_faker_data();
  if (!shared) return shared.error();
  auto i = rng.choice_index(shared->rfc5737_prefixes.size());
  if (!i) return i.error();
  return plain(shared->rfc5737_prefixes[*i] + "." + std::to_string(draw(rng, 1, 254)));
}

Result<Fake> fake_mac_reserved(std::string_view, ShakeRng& rng) {
  const auto& shared = shared_faker_data();
  if (!shared) return shared.error();
  return plain(shared->rfc7042_mac_prefix + ":" +
               hex(static_cast<uint64_t>(draw(rng, 0, 255)), true, 2));
}

// Registry in registry order; the two card names share one function.
struct Entry {
  std::string_view name;
  FakerFn fn;
};
constexpr Entry kRegistry[] = {
    {"fake_phone_reserved", fake_phone_reserved},
    {"fake_phone_landline_reserved", fake_phone_landline_reserved},
    {"fake_id_number_reserved", fake_id_number_reserved},
    {"fake_hkid_reserved", fake_hkid_reserved},
    {"fake_twid_reserved", fake_twid_reserved},
    {"fake_macau_id_reserved", fake_macau_id_reserved},
    {"fake_taiwan_arc_reserved", fake_taiwan_arc_reserved},
    {"fake_bank_card_reserved", fake_card_reserved},
    {"fake_passport_reserved", fake_passport_reserved},
    {"fake_license_plate_reserved", fake_license_plate_reserved},
    {"fake_address_reserved", fake_address_reserved},
    {"fake_date_of_birth_noise", fake_date_of_birth_noise},
    {"fake_person_reserved", fake_person_reserved},
    {"fake_age_noise", fake_age_noise},
    {"fake_phone_en_reserved", fake_phone_en_reserved},
    {"fake_ssn_en_reserved", fake_ssn_en_reserved},
    {"fake_credit_card_en_reserved", fake_card_reserved},
    {"fake_address_en_reserved", fake_address_en_reserved},
    {"fake_person_en_reserved", fake_person_en_reserved},
    {"fake_email_reserved", fake_email_reserved},
    {"fake_ip_reserved", fake_ip_reserved},
    {"fake_mac_reserved", fake_mac_reserved},
};

struct TypeLang {
  std::string_view type;
  std::string_view lang;
  std::string_view name;
};
constexpr TypeLang kByTypeLang[] = {
    {"phone", "zh", "fake_phone_reserved"},
    {"phone_landline", "zh", "fake_phone_landline_reserved"},
    {"id_number", "zh", "fake_id_number_reserved"},
    {"bank_card", "zh", "fake_bank_card_reserved"},
    {"passport", "zh", "fake_passport_reserved"},
    {"license_plate", "zh", "fake_license_plate_reserved"},
    {"address", "zh", "fake_address_reserved"},
    {"person", "zh", "fake_person_reserved"},
    {"hk_id", "zh", "fake_hkid_reserved"},
    {"tw_id", "zh", "fake_twid_reserved"},
    {"macau_id", "zh", "fake_macau_id_reserved"},
    {"taiwan_arc", "zh", "fake_taiwan_arc_reserved"},
    {"age", "zh", "fake_age_noise"},
    {"date_of_birth", "zh", "fake_date_of_birth_noise"},
    {"phone", "en", "fake_phone_en_reserved"},
    {"ssn", "en", "fake_ssn_en_reserved"},
    {"credit_card", "en", "fake_credit_card_en_reserved"},
    {"address", "en", "fake_address_en_reserved"},
    {"person", "en", "fake_person_en_reserved"},
    {"email", "shared", "fake_email_reserved"},
    {"ip_address", "shared", "fake_ip_reserved"},
    {"mac_address", "shared", "fake_mac_reserved"},
};

// ---- noise fakers ----

// Whole text as a decimal number of ASCII digits that fits T, else nullopt.
template <class T>
std::optional<T> parse_ascii(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;  // e.g. full-width digits matched by \d
  }
  T v{};
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

Result<Fake> unchanged(std::string_view value) { return plain(std::string(value)); }

// Floor division, so that the day count is one proleptic calendar for every year.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Proleptic Gregorian helpers of the date faker (day 1 is 0001-01-01).
bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 0 for a month outside 1..12.
int days_in_month(int64_t y, uint32_t m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

int64_t day_number(int64_t y, uint32_t m, uint32_t d) {
  int64_t p = y - 1;  // whole years before y
  int64_t days = p * 365 + floor_div(p, 4) - floor_div(p, 100) + floor_div(p, 400);
  for (uint32_t k = 1; k < m; ++k) days += days_in_month(y, k);
  return days + d;
}

void civil_from_day_number(int64_t n, int64_t& y, uint32_t& m, uint32_t& d) {
  // 146097 days per 400-year cycle; day 1 starts year 1 of a cycle.
  int64_t z = n - 1;
  int64_t cycles = floor_div(z, 146097);
  int64_t rem = z - cycles * 146097;  // 0 .. 146096
  y = 1 + cycles * 400;
  for (;;) {
    int64_t len = is_leap_year(y) ? 366 : 365;
    if (rem < len) break;
    rem -= len;
    ++y;
  }
  m = 1;
  while (rem >= days_in_month(y, m)) {
    rem -= days_in_month(y, m);
    ++m;
  }
  d = static_cast<uint32_t>(rem + 1);
}

struct DatePatterns {
  std::shared_ptr<const Regex> re[3];
};

const DatePatterns& date_patterns() {
  static const DatePatterns p{{
      Regex::compile_fixed("(?P<y>\\d{4})年(?P<m>\\d{1,2})月(?P<d>\\d{1,2})(?P<suffix>[日号])"),
      Regex::compile_fixed("(?P<y>\\d{4})(?P<sep>[-/.])(?P<m>\\d{1,2})[-/.](?P<d>\\d{1,2})"),
      Regex::compile_fixed("(?P<m>\\d{1,2})/(?P<d>\\d{1,2})/(?P<y>\\d{4})"),
  }};
  return p;
}

const Regex& digit_run() {
  static const std::shared_ptr<const Regex> re = Regex::compile_fixed("\\d+");
  return *re;
}

std::string_view group_text(std::string_view s, const MatchData& md, int g) {
  if (g < 0) return {};
  auto span = md.group(g);
  if (!span) return {};
  return s.substr(span->first, span->second - span->first);
}

// s in double quotes, with '"', '\\' and control characters escaped.
std::string debug_quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  const bool decodable = utf8::valid(s);
  while (i < s.size()) {
    size_t start = i;
    uint32_t cp = decodable ? utf8::decode(s, i) : static_cast<unsigned char>(s[i++]);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += "\\u{" + hex(cp, false, 1) + "}";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

// The rows of a table by the length of their key, in table order: every
// realistic fake asks, few keys share a length, and comparing those few
// costs less than hashing.
template <class Row, size_t N>
class RowsByLength {
 public:
  RowsByLength(const Row (&table)[N], std::string_view Row::*key) {
    for (const Row& r : table) {
      size_t len = (r.*key).size();
      if (len >= rows_.size()) rows_.resize(len + 1);
      rows_[len].push_back(&r);
    }
  }
  std::span<const Row* const> of(std::string_view key) const {
    if (key.size() >= rows_.size()) return {};
    return rows_[key.size()];
  }

 private:
  std::vector<std::vector<const Row*>> rows_;
};

}  // namespace

std::span<const std::string_view> builtin_faker_names() {
  static constexpr auto kNames = [] {
    std::array<std::string_view, std::size(kRegistry)> names{};
    for (size_t i = 0; i < names.size(); ++i) names[i] = kRegistry[i].name;
    return names;
  }();
  return kNames;
}

Result<FakerFn> resolve_faker(std::string_view name) {
  static const auto* by_name = new RowsByLength(kRegistry, &Entry::name);  // never destroyed
  for (const Entry* e : by_name->of(name)) {
    if (e->name == name) return e->fn;
  }
  return Error::value("unknown faker: " + std::string(name));
}

std::optional<std::string_view> builtin_faker_name(std::string_view type, std::string_view lang) {
  // A redaction asks once per type and candidate language; most asks find nothing.
  static const auto* by_type = new RowsByLength(kByTypeLang, &TypeLang::type);  // never destroyed
  for (const TypeLang* e : by_type->of(type)) {
    if (e->type == type && e->lang == lang) return e->name;
  }
  return std::nullopt;
}

Result<Fake> generate_unique_fake(FakerFn faker, std::string_view value, std::string_view type,
                                  std::string_view salt, const IsUsed& is_used) {
  if (faker == nullptr) return Error::internal("generate_unique_fake: no faker");
  return unique_fake_loop(value, type, salt, is_used, [&](const Seed& seed) {
    ShakeRng rng(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
    return faker(value, rng);
  });
}

Error unique_fake_failure(std::string_view type, std::string_view last) {
  return Error{Error::Kind::kNoUniqueFake,
               "Could not generate unique fake for " + std::string(type) + " after " +
                   std::to_string(kUniqueFakeAttempts) + " attempts (last: Some(" +
                   debug_quote(last) + "))",
               std::string(type)};
}

Result<Fake> fake_age_noise(std::string_view value, ShakeRng& rng) {
  if (!utf8::valid(value)) return unchanged(value);
  const Regex& re = digit_run();
  MatchData md(re);
  if (re.search(value, 0, md) != Regex::Outcome::kMatch) return unchanged(value);
  auto span = *md.group(0);
  std::optional<int64_t> n = parse_ascii<int64_t>(value.substr(span.first, span.second - span.first));
  if (!n) return unchanged(value);
  int64_t delta = draw(rng, -5, 5);
  if (delta == 0) delta = draw(rng, 0, 1) == 0 ? -1 : 1;
  // Any n above 1000 ends at 149 whatever the shift; skipping the sum avoids overflow.
  int64_t age = *n > 1000 ? 149 : *n + delta;
  if (age < 0) age = 0;
  if (age > 149) age = 149;
  return plain(std::string(value.substr(0, span.first)) + std::to_string(age) +
               std::string(value.substr(span.second)));
}

Result<Fake> fake_date_of_birth_noise(std::string_view value, ShakeRng& rng) {
  if (!utf8::valid(value)) return unchanged(value);
  const DatePatterns& pats = date_patterns();
  for (int form = 0; form < 3; ++form) {
    const Regex& re = *pats.re[form];
    MatchData md(re);
    if (re.search(value, 0, md) != Regex::Outcome::kMatch) continue;
    auto y = parse_ascii<int64_t>(group_text(value, md, re.group_number("y")));
    auto m = parse_ascii<uint32_t>(group_text(value, md, re.group_number("m")));
    auto d = parse_ascii<uint32_t>(group_text(value, md, re.group_number("d")));
    std::string_view suffix = group_text(value, md, re.group_number("suffix"));
    std::string_view sep = group_text(value, md, re.group_number("sep"));
    if (!y || !m || !d) return unchanged(value);
    if (*d < 1 || static_cast<int>(*d) > days_in_month(*y, *m)) return unchanged(value);
    int64_t delta = draw(rng, -30, 30);
    if (delta == 0) delta = draw(rng, 0, 1) == 0 ? -7 : 7;
    int64_t ny;
    uint32_t nm, nd;
    civil_from_day_number(day_number(*y, *m, *d) + delta, ny, nm, nd);
    std::string date;
    if (form == 0) {
      date = padded(ny, 4) + "年" + std::to_string(nm) + "月" + std::to_string(nd) + std::string(suffix);
    } else if (form == 1) {
      date = padded(ny, 4) + std::string(sep) + padded(nm, 2) + std::string(sep) + padded(nd, 2);
    } else {
      date = padded(nm, 2) + "/" + padded(nd, 2) + "/" + padded(ny, 4);
    }
    auto whole = *md.group(0);
    return plain(std::string(value.substr(0, whole.first)) + date +
                 std::string(value.substr(whole.second)));
  }
  return unchanged(value);
}

}  // namespace quelt
