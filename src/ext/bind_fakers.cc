// Bindings of the fakers group (not yet built: each raises NotImplementedError).
#include "ext/bindings.h"
#include "ext/errors.h"

namespace quelt::ext {
namespace {

PyObject* seed_from_value_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "seed_from_value is not built yet");
  return nullptr;
}

PyObject* resolve_salt_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "resolve_salt is not built yet");
  return nullptr;
}

PyObject* type_seed_offset_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "type_seed_offset is not built yet");
  return nullptr;
}

PyObject* generate_unique_fake_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "generate_unique_fake is not built yet");
  return nullptr;
}

PyObject* builtin_faker_name_impl(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "builtin_faker_name is not built yet");
  return nullptr;
}

PyObject* builtin_faker_names_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "builtin_faker_names is not built yet");
  return nullptr;
}

PyObject* reserved_person_names_zh_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_person_names_zh is not built yet");
  return nullptr;
}

PyObject* reserved_person_names_aliases_zh_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_person_names_aliases_zh is not built yet");
  return nullptr;
}

PyObject* reserved_cities_zh_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_cities_zh is not built yet");
  return nullptr;
}

PyObject* reserved_addresses_zh_aliases_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_addresses_zh_aliases is not built yet");
  return nullptr;
}

PyObject* passport_prefixes_zh_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "passport_prefixes_zh is not built yet");
  return nullptr;
}

PyObject* plate_special_prefixes_zh_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "plate_special_prefixes_zh is not built yet");
  return nullptr;
}

PyObject* hkid_reserved_letter_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "hkid_reserved_letter is not built yet");
  return nullptr;
}

PyObject* twid_reserved_letter_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "twid_reserved_letter is not built yet");
  return nullptr;
}

PyObject* macau_reserved_lead_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "macau_reserved_lead is not built yet");
  return nullptr;
}

PyObject* twarc_reserved_prefix_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "twarc_reserved_prefix is not built yet");
  return nullptr;
}

PyObject* reserved_person_names_en_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_person_names_en is not built yet");
  return nullptr;
}

PyObject* reserved_person_names_aliases_en_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_person_names_aliases_en is not built yet");
  return nullptr;
}

PyObject* reserved_addresses_en_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_addresses_en is not built yet");
  return nullptr;
}

PyObject* reserved_addresses_en_aliases_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "reserved_addresses_en_aliases is not built yet");
  return nullptr;
}

PyObject* rfc2606_domains_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "rfc2606_domains is not built yet");
  return nullptr;
}

PyObject* rfc5737_prefixes_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "rfc5737_prefixes is not built yet");
  return nullptr;
}

PyObject* rfc7042_mac_prefix_impl(PyObject*, PyObject*) {
  PyErr_SetString(PyExc_NotImplementedError, "rfc7042_mac_prefix is not built yet");
  return nullptr;
}

}  // namespace

PyMethodDef kSeedFromValue = {"seed_from_value", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(seed_from_value_impl)), METH_FASTCALL | METH_KEYWORDS,
    "seed_from_value(value, type_, salt)\n--\n\nReturn the HMAC-SHA256 seed of one value."};
PyMethodDef kResolveSalt = {"resolve_salt", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(resolve_salt_impl)), METH_FASTCALL | METH_KEYWORDS,
    "resolve_salt(salt=None)\n--\n\nReturn the effective salt bytes from an int, bytes or None."};
PyMethodDef kTypeSeedOffset = {"type_seed_offset", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(type_seed_offset_impl)), METH_FASTCALL | METH_KEYWORDS,
    "type_seed_offset(type_)\n--\n\nReturn the stable per-type integer offset."};
PyMethodDef kGenerateUniqueFake = {"generate_unique_fake", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(generate_unique_fake_impl)), METH_FASTCALL | METH_KEYWORDS,
    "generate_unique_fake(faker_name, value, type_, salt, used)\n--\n\nRun a built-in faker until its fake is unused."};
PyMethodDef kBuiltinFakerName = {"builtin_faker_name", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(builtin_faker_name_impl)), METH_FASTCALL | METH_KEYWORDS,
    "builtin_faker_name(type_, lang)\n--\n\nReturn the built-in faker name for a type and language, or None."};
PyMethodDef kBuiltinFakerNames = {"builtin_faker_names", builtin_faker_names_impl, METH_NOARGS,
    "builtin_faker_names()\n--\n\nReturn all built-in faker names."};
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
