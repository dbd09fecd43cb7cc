// Bindings of salts and seeds, the faker registry, the unique-fake loop and
// the reserved pool accessors.
#include <set>
#include <string>
#include <vector>

#include "core/fake/fakers.h"
#include "core/fake/pools.h"
#include "core/fake/seed.h"
#include "ext/args.h"
#include "ext/core/bindings.h"
#include "ext/convert.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* seed_bytes(const Seed& seed) {
  return py_bytes(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
}

PyObject* seed_from_value_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("seed_from_value", {{"value"}, {"type_"}, {"salt"}});
    Args<3> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view value, type, salt;
    if (!named("value", to_text(a[0], value)) || !named("type_", to_text(a[1], type)) ||
        !named("salt", to_bytes_view(a[2], salt))) {
      return nullptr;
    }
    return seed_bytes(seed_from_value(value, type, salt));
  });
}

PyObject* resolve_salt_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("resolve_salt", {{"salt", kNoneIsAbsent}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    SaltInput input;
    if (!to_salt_input(a[0], input)) return nullptr;
    Result<std::string> salt = resolve_salt(input);
    if (!salt) return raise_error(salt.error());
    return py_bytes(*salt);
  });
}

PyObject* type_seed_offset_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("type_seed_offset", {{"type_"}});
    Args<1> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view type;
    if (!named("type_", to_text(a[0], type))) return nullptr;
    return py_int(static_cast<uint64_t>(type_seed_offset(type)));
  });
}

PyObject* generate_unique_fake_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("generate_unique_fake",
                              {{"faker_name"}, {"value"}, {"type_"}, {"salt"}, {"used"}});
    Args<5> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view name, value, type, salt;
    std::vector<std::string> used_list;
    if (!named("faker_name", to_text(a[0], name)) || !named("value", to_text(a[1], value)) ||
        !named("type_", to_text(a[2], type)) || !named("salt", to_bytes_view(a[3], salt)) ||
        !named("used", to_text_set(a[4], used_list))) {
      return nullptr;
    }
    Result<FakerFn> faker = resolve_faker(name);
    if (!faker) return raise_error(faker.error());
    std::set<std::string, std::less<>> used(std::make_move_iterator(used_list.begin()),
                                            std::make_move_iterator(used_list.end()));
    Result<Fake> r = generate_unique_fake(
        *faker, value, type, salt, [&](std::string_view s) { return used.find(s) != used.end(); });
    if (!r) return raise_error(r.error());
    return py_tuple_steal({py_str(r->fake), py_str_list(r->aliases)});
  });
}

PyObject* builtin_faker_name_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    static const Signature sig("builtin_faker_name", {{"type_"}, {"lang"}});
    Args<2> a;
    if (!sig.match(args, nargs, kwnames, a.v)) return nullptr;
    std::string_view type, lang;
    if (!named("type_", to_text(a[0], type)) || !named("lang", to_text(a[1], lang))) {
      return nullptr;
    }
    std::optional<std::string_view> name = builtin_faker_name(type, lang);
    if (!name) Py_RETURN_NONE;
    return py_str(*name);
  });
}

PyObject* builtin_faker_names_impl(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    return py_list(builtin_faker_names(), [](std::string_view s) { return py_str(s); });
  });
}

// Runs body(record) for a pool record, or raises its load failure.
template <class T, class F>
PyObject* with_pool(const Result<T>& pool, F body) {
  return guarded([&]() -> PyObject* {
    if (!pool) return raise_error(pool.error());
    return body(*pool);
  });
}

// (entry, aliases) per pool entry in pool order; entries without aliases get [].
PyObject* ordered_aliases(const std::vector<std::string>& pool, const AliasMap& map) {
  return py_list(pool, [&](const std::string& entry) {
    const std::vector<std::string>* aliases = find_aliases(map, entry);
    return py_tuple_steal(
        {py_str(entry), py_str_list(aliases ? *aliases : std::vector<std::string>{})});
  });
}

PyObject* reserved_person_names_zh_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(),
                   [](const ZhFakerData& d) { return py_str_list(d.reserved_person_names); });
}

PyObject* reserved_person_names_aliases_zh_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(), [](const ZhFakerData& d) {
    return ordered_aliases(d.reserved_person_names, d.reserved_person_names_aliases);
  });
}

PyObject* reserved_cities_zh_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(), [](const ZhFakerData& d) {
    return py_list(d.reserved_cities, [](const ZhCity& c) {
      return py_tuple_steal({py_str(c.city), py_str(c.district), py_str_list(c.streets)});
    });
  });
}

PyObject* reserved_addresses_zh_aliases_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(), [](const ZhFakerData& d) {
    return py_list(d.reserved_addresses_zh_aliases, [](const ZhAddressAlias& a) {
      return py_tuple_steal(
          {py_tuple_steal({py_str(a.city), py_str(a.district), py_str(a.street)}),
           py_str_list(a.aliases)});
    });
  });
}

PyObject* passport_prefixes_zh_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(),
                   [](const ZhFakerData& d) { return py_str_list(d.passport_prefixes); });
}

PyObject* plate_special_prefixes_zh_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(),
                   [](const ZhFakerData& d) { return py_str_list(d.plate_special_prefixes); });
}

PyObject* hkid_reserved_letter_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(),
                   [](const ZhFakerData& d) { return py_str(d.hkid_reserved_letter); });
}

PyObject* twid_reserved_letter_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(),
                   [](const ZhFakerData& d) { return py_str(d.twid_reserved_letter); });
}

PyObject* macau_reserved_lead_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(),
                   [](const ZhFakerData& d) { return py_str(d.macau_reserved_lead); });
}

PyObject* twarc_reserved_prefix_impl(PyObject*, PyObject*) {
  return with_pool(zh_faker_data(),
                   [](const ZhFakerData& d) { return py_str(d.twarc_reserved_prefix); });
}

PyObject* reserved_person_names_en_impl(PyObject*, PyObject*) {
  return with_pool(en_faker_data(),
                   [](const EnFakerData& d) { return py_str_list(d.reserved_person_names_en); });
}

PyObject* reserved_person_names_aliases_en_impl(PyObject*, PyObject*) {
  return with_pool(en_faker_data(), [](const EnFakerData& d) {
    return ordered_aliases(d.reserved_person_names_en, d.reserved_person_names_en_aliases);
  });
}

PyObject* reserved_addresses_en_impl(PyObject*, PyObject*) {
  return with_pool(en_faker_data(),
                   [](const EnFakerData& d) { return py_str_list(d.reserved_addresses_en); });
}

PyObject* reserved_addresses_en_aliases_impl(PyObject*, PyObject*) {
  return with_pool(en_faker_data(), [](const EnFakerData& d) {
    return ordered_aliases(d.reserved_addresses_en, d.reserved_addresses_en_aliases);
  });
}

PyObject* rfc2606_domains_impl(PyObject*, PyObject*) {
  return with_pool(shared_faker_data(),
                   [](const SharedFakerData& d) { return py_str_list(d.rfc2606_domains); });
}

PyObject* rfc5737_prefixes_impl(PyObject*, PyObject*) {
  return with_pool(shared_faker_data(),
                   [](const SharedFakerData& d) { return py_str_list(d.rfc5737_prefixes); });
}

PyObject* rfc7042_mac_prefix_impl(PyObject*, PyObject*) {
  return with_pool(shared_faker_data(),
                   [](const SharedFakerData& d) { return py_str(d.rfc7042_mac_prefix); });
}

}  // namespace

PyMethodDef kSeedFromValue = fastcall_method("seed_from_value", seed_from_value_impl,
    "seed_from_value(value, type_, salt)\n--\n\nReturn the 32-byte HMAC-SHA256 of \"{type_}:{value}\" (UTF-8, nothing "
    "escaped) keyed with salt, an already resolved salt as bytes. Every realistic fake is drawn "
    "from a ShakeRng seeded with this value.");
PyMethodDef kResolveSalt = fastcall_method("resolve_salt", resolve_salt_impl,
    "resolve_salt(salt=None)\n--\n\nReturn the effective salt bytes: an int becomes its 8 big-endian "
    "two's-complement bytes, bytes or bytearray are copied, and None reads the environment "
    "variable QUELT_REDACT_PSEUDONYM_SALT at call time (ValueError when it is unset or empty). "
    "Other kinds raise TypeError.");
PyMethodDef kTypeSeedOffset = fastcall_method("type_seed_offset", type_seed_offset_impl,
    "type_seed_offset(type_)\n--\n\nReturn a stable per-type offset in 0..9999: the first four bytes "
    "of SHA-256(type_), big-endian, modulo 10000. The same in every process.");
PyMethodDef kGenerateUniqueFake = fastcall_method("generate_unique_fake", generate_unique_fake_impl,
    "generate_unique_fake(faker_name, value, type_, salt, used)\n--\n\nRun the built-in faker faker_name "
    "on value with a fresh ShakeRng per attempt (seeded from value, then value#0, value#0#1, ...) "
    "until its fake differs from value and is not in used (a set or frozenset); return "
    "(fake, aliases). Raises ValueError for an unknown faker or after ten rejected attempts.");
PyMethodDef kBuiltinFakerName = fastcall_method("builtin_faker_name", builtin_faker_name_impl,
    "builtin_faker_name(type_, lang)\n--\n\nReturn the name of the built-in faker registered for the "
    "entity type and language (\"zh\", \"en\" or \"shared\"), compared exactly, or None.");
PyMethodDef kBuiltinFakerNames = {"builtin_faker_names", builtin_faker_names_impl, METH_NOARGS,
    "builtin_faker_names()\n--\n\nReturn a new list of the built-in faker names in registry order."};
PyMethodDef kReservedPersonNamesZh = {"reserved_person_names_zh", reserved_person_names_zh_impl, METH_NOARGS,
    "reserved_person_names_zh()\n--\n\nReserved pool: Chinese person names."};
PyMethodDef kReservedPersonNamesAliasesZh = {"reserved_person_names_aliases_zh", reserved_person_names_aliases_zh_impl, METH_NOARGS,
    "reserved_person_names_aliases_zh()\n--\n\nReserved pool mapping: Chinese names to pinyin aliases."};
PyMethodDef kReservedCitiesZh = {"reserved_cities_zh", reserved_cities_zh_impl, METH_NOARGS,
    "reserved_cities_zh()\n--\n\nReserved pool: city, district and streets."};
PyMethodDef kReservedAddressesZhAliases = {"reserved_addresses_zh_aliases", reserved_addresses_zh_aliases_impl, METH_NOARGS,
    "reserved_addresses_zh_aliases()\n--\n\nReserved pool mapping: Chinese addresses to English aliases."};
PyMethodDef kPassportPrefixesZh = {"passport_prefixes_zh", passport_prefixes_zh_impl, METH_NOARGS,
    "passport_prefixes_zh()\n--\n\nReserved pool: passport prefixes."};
PyMethodDef kPlateSpecialPrefixesZh = {"plate_special_prefixes_zh", plate_special_prefixes_zh_impl, METH_NOARGS,
    "plate_special_prefixes_zh()\n--\n\nReserved pool: licence plate prefixes."};
PyMethodDef kHkidReservedLetter = {"hkid_reserved_letter", hkid_reserved_letter_impl, METH_NOARGS,
    "hkid_reserved_letter()\n--\n\nReserved Hong Kong identity card letter."};
PyMethodDef kTwidReservedLetter = {"twid_reserved_letter", twid_reserved_letter_impl, METH_NOARGS,
    "twid_reserved_letter()\n--\n\nReserved Taiwan identity card letter."};
PyMethodDef kMacauReservedLead = {"macau_reserved_lead", macau_reserved_lead_impl, METH_NOARGS,
    "macau_reserved_lead()\n--\n\nReserved Macau identity card lead digit."};
PyMethodDef kTwarcReservedPrefix = {"twarc_reserved_prefix", twarc_reserved_prefix_impl, METH_NOARGS,
    "twarc_reserved_prefix()\n--\n\nReserved Taiwan resident certificate prefix."};
PyMethodDef kReservedPersonNamesEn = {"reserved_person_names_en", reserved_person_names_en_impl, METH_NOARGS,
    "reserved_person_names_en()\n--\n\nReserved pool: English person names."};
PyMethodDef kReservedPersonNamesAliasesEn = {"reserved_person_names_aliases_en", reserved_person_names_aliases_en_impl, METH_NOARGS,
    "reserved_person_names_aliases_en()\n--\n\nReserved pool mapping: English names to Chinese aliases."};
PyMethodDef kReservedAddressesEn = {"reserved_addresses_en", reserved_addresses_en_impl, METH_NOARGS,
    "reserved_addresses_en()\n--\n\nReserved pool: English addresses."};
PyMethodDef kReservedAddressesEnAliases = {"reserved_addresses_en_aliases", reserved_addresses_en_aliases_impl, METH_NOARGS,
    "reserved_addresses_en_aliases()\n--\n\nReserved pool mapping: English addresses to Chinese aliases."};
PyMethodDef kRfc2606Domains = {"rfc2606_domains", rfc2606_domains_impl, METH_NOARGS,
    "rfc2606_domains()\n--\n\nRFC 2606 reserved e-mail domains."};
PyMethodDef kRfc5737Prefixes = {"rfc5737_prefixes", rfc5737_prefixes_impl, METH_NOARGS,
    "rfc5737_prefixes()\n--\n\nRFC 5737 documentation IPv4 prefixes."};
PyMethodDef kRfc7042MacPrefix = {"rfc7042_mac_prefix", rfc7042_mac_prefix_impl, METH_NOARGS,
    "rfc7042_mac_prefix()\n--\n\nRFC 7042 documentation MAC prefix."};

}  // namespace quelt::ext
