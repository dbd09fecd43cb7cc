#include "core/fake/pools.h"

#include <string_view>

#include "core/util/toml_document.h"

namespace quelt {
namespace {

// Thrown inside this file only, to leave a half-read document at once; the
// accessors turn it into an internal error naming the document.
struct BadDocument {
  std::string what;
};

const toml::node& field(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (n == nullptr) throw BadDocument{"missing field '" + std::string(key) + "'"};
  return *n;
}

std::string text_of(const toml::node& n, std::string_view what) {
  const auto* s = n.as_string();
  if (s == nullptr) throw BadDocument{std::string(what) + " must be a string"};
  return s->get();
}

std::string text_field(const toml::table& t, std::string_view key) {
  return text_of(field(t, key), key);
}

std::vector<std::string> text_list(const toml::node& n, std::string_view what) {
  const auto* arr = n.as_array();
  if (arr == nullptr) throw BadDocument{std::string(what) + " must be an array of strings"};
  std::vector<std::string> out;
  out.reserve(arr->size());
  for (const toml::node& item : *arr) out.push_back(text_of(item, what));
  return out;
}

std::vector<std::string> list_field(const toml::table& t, std::string_view key) {
  return text_list(field(t, key), key);
}

const toml::table& table_of(const toml::node& n, std::string_view what) {
  const auto* t = n.as_table();
  if (t == nullptr) throw BadDocument{std::string(what) + " must be a table"};
  return *t;
}

AliasMap alias_field(const toml::table& t, std::string_view key) {
  AliasMap out;
  for (const auto& [k, v] : table_of(field(t, key), key)) {
    out.emplace(std::string(k.str()), text_list(v, key));
  }
  return out;
}

std::vector<const toml::table*> tables_field(const toml::table& t, std::string_view key) {
  const auto* arr = field(t, key).as_array();
  if (arr == nullptr) throw BadDocument{std::string(key) + " must be an array of tables"};
  std::vector<const toml::table*> out;
  for (const toml::node& item : *arr) out.push_back(&table_of(item, key));
  return out;
}

template <class T, class Build>
Result<T> load(std::string_view name, Build build) {
  Result<toml::table> doc = load_toml(name);
  if (!doc) return doc.error();
  try {
    return build(*doc);
  } catch (const BadDocument& e) {
    return Error::internal("data/" + std::string(name) + ": " + e.what);
  }
}

SharedFakerData build_shared(const toml::table& t) {
  SharedFakerData d;
  d.rfc2606_domains = list_field(t, "rfc2606_domains");
  d.rfc5737_prefixes = list_field(t, "rfc5737_prefixes");
  d.rfc7042_mac_prefix = text_field(t, "rfc7042_mac_prefix");
  return d;
}

EnFakerData build_en(const toml::table& t) {
  EnFakerData d;
  d.reserved_person_names_en = list_field(t, "reserved_person_names_en");
  d.reserved_person_names_en_aliases = alias_field(t, "reserved_person_names_en_aliases");
  d.reserved_addresses_en = list_field(t, "reserved_addresses_en");
  d.reserved_addresses_en_aliases = alias_field(t, "reserved_addresses_en_aliases");
  return d;
}

ZhFakerData build_zh(const toml::table& t) {
  ZhFakerData d;
  d.reserved_person_names = list_field(t, "reserved_person_names");
  d.reserved_person_names_aliases = alias_field(t, "reserved_person_names_aliases");
  for (const toml::table* c : tables_field(t, "reserved_cities")) {
    d.reserved_cities.push_back(
        ZhCity{text_field(*c, "city"), text_field(*c, "district"), list_field(*c, "streets")});
  }
  for (const toml::table* a : tables_field(t, "reserved_addresses_zh_aliases")) {
    d.reserved_addresses_zh_aliases.push_back(ZhAddressAlias{
        text_field(*a, "city"), text_field(*a, "district"), text_field(*a, "street"),
        list_field(*a, "aliases")});
  }
  d.passport_prefixes = list_field(t, "passport_prefixes");
  d.plate_special_prefixes = list_field(t, "plate_special_prefixes");
  d.hkid_reserved_letter = text_field(t, "hkid_reserved_letter");
  d.twid_reserved_letter = text_field(t, "twid_reserved_letter");
  d.macau_reserved_lead = text_field(t, "macau_reserved_lead");
  d.twarc_reserved_prefix = text_field(t, "twarc_reserved_prefix");
  return d;
}

}  // namespace

// Function-local statics: built once, on first use, thread-safe by the language.
const Result<SharedFakerData>& shared_faker_data() {
  static const Result<SharedFakerData> r = load<SharedFakerData>("fakers/shared", build_shared);
  return r;
}

const Result<EnFakerData>& en_faker_data() {
  static const Result<EnFakerData> r = load<EnFakerData>("fakers/en", build_en);
  return r;
}

const Result<ZhFakerData>& zh_faker_data() {
  static const Result<ZhFakerData> r = load<ZhFakerData>("fakers/zh", build_zh);
  return r;
}

const std::vector<std::string>* find_aliases(const AliasMap& map, std::string_view entry) {
  auto it = map.find(entry);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace quelt
