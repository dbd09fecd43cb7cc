// The reserved faker pools: three embedded documents (data/fakers/shared,
// data/fakers/en, data/fakers/zh), each parsed into its record on first use
// (thread-safe one-time initialisation) and read-only afterwards. List order
// matters: fakers pick by position, so reordering a pool changes the fakes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/util/result.h"

namespace quelt {

// Exact-text lookup from a pool entry to its other written forms.
using AliasMap = std::map<std::string, std::vector<std::string>, std::less<>>;

struct SharedFakerData {
  std::vector<std::string> rfc2606_domains;
  std::vector<std::string> rfc5737_prefixes;
  std::string rfc7042_mac_prefix;
};

struct EnFakerData {
  std::vector<std::string> reserved_person_names_en;
  AliasMap reserved_person_names_en_aliases;
  std::vector<std::string> reserved_addresses_en;
  AliasMap reserved_addresses_en_aliases;
};

struct ZhCity {
  std::string city;
  std::string district;
  std::vector<std::string> streets;
};

struct ZhAddressAlias {
  std::string city;
  std::string district;
  std::string street;
  std::vector<std::string> aliases;
};

struct ZhFakerData {
  std::vector<std::string> reserved_person_names;
  AliasMap reserved_person_names_aliases;
  std::vector<ZhCity> reserved_cities;
  std::vector<ZhAddressAlias> reserved_addresses_zh_aliases;  // searched first to last
  std::vector<std::string> passport_prefixes;
  std::vector<std::string> plate_special_prefixes;
  std::string hkid_reserved_letter;
  std::string twid_reserved_letter;
  std::string macau_reserved_lead;
  std::string twarc_reserved_prefix;
};

// The shared record, built on first call; the same object on every call.
// A document that does not parse gives a kInternal error naming it, e.g.
// "data/fakers/zh: ..." (impossible in a correct build).
const Result<SharedFakerData>& shared_faker_data();
const Result<EnFakerData>& en_faker_data();
const Result<ZhFakerData>& zh_faker_data();

// The alias list of `entry` in `map`, or nullptr when it has none.
const std::vector<std::string>* find_aliases(const AliasMap& map, std::string_view entry);

}  // namespace quelt
