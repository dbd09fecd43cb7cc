// Declarations shared by the module table of _core and its binding files:
// one method definition per function (name, entry, flags, docstring), and
// one factory per class returning its cached type object (borrowed
// reference, or nullptr with an exception set).
#pragma once

#include "ext/py.h"

namespace quelt::ext {

PyObject* pattern_match_type();  // PatternMatch
PyObject* pseudonym_generator_type();  // PseudonymGenerator
PyObject* shake_rng_type();  // ShakeRng

// Creates InternalError and UniqueFakeError into shared_types() unless they
// exist. Returns 0, or -1 with an exception set.
int create_exception_classes();

extern PyMethodDef kMatchPatterns;  // match_patterns
extern PyMethodDef kBuiltinPatterns;  // builtin_patterns
extern PyMethodDef kMergeEntities;  // merge_entities
extern PyMethodDef kRestore;  // restore
extern PyMethodDef kCheckRestoreSafety;  // check_restore_safety
extern PyMethodDef kDetectLanguages;  // detect_languages
extern PyMethodDef kNormalizeText;  // normalize_text
extern PyMethodDef kMapSpansToOriginal;  // map_spans_to_original
extern PyMethodDef kNormalizeGrammarEn;  // normalize_grammar_en
extern PyMethodDef kRestoreGrammarEn;  // restore_grammar_en
extern PyMethodDef kSelfRefPronouns;  // self_ref_pronouns
extern PyMethodDef kMarkForDisplay;  // mark_for_display
extern PyMethodDef kStripDisplayMarkers;  // strip_display_markers
extern PyMethodDef kResolveMarker;  // resolve_marker
extern PyMethodDef kPresetMarkerChars;  // preset_marker_chars
extern PyMethodDef kReservedRangePatterns;  // reserved_range_patterns
extern PyMethodDef kScanForPollution;  // scan_for_pollution
extern PyMethodDef kReplace;  // replace
extern PyMethodDef kSeedFromValue;  // seed_from_value
extern PyMethodDef kResolveSalt;  // resolve_salt
extern PyMethodDef kTypeSeedOffset;  // type_seed_offset
extern PyMethodDef kMaskValue;  // mask_value
extern PyMethodDef kMaskName;  // mask_name
extern PyMethodDef kMaskLandline;  // mask_landline
extern PyMethodDef kResolveCollision;  // resolve_collision
extern PyMethodDef kGenerateUniqueFake;  // generate_unique_fake
extern PyMethodDef kBuiltinFakerName;  // builtin_faker_name
extern PyMethodDef kBuiltinFakerNames;  // builtin_faker_names
extern PyMethodDef kReservedPersonNamesZh;  // reserved_person_names_zh
extern PyMethodDef kReservedPersonNamesAliasesZh;  // reserved_person_names_aliases_zh
extern PyMethodDef kReservedCitiesZh;  // reserved_cities_zh
extern PyMethodDef kReservedAddressesZhAliases;  // reserved_addresses_zh_aliases
extern PyMethodDef kPassportPrefixesZh;  // passport_prefixes_zh
extern PyMethodDef kPlateSpecialPrefixesZh;  // plate_special_prefixes_zh
extern PyMethodDef kHkidReservedLetter;  // hkid_reserved_letter
extern PyMethodDef kTwidReservedLetter;  // twid_reserved_letter
extern PyMethodDef kMacauReservedLead;  // macau_reserved_lead
extern PyMethodDef kTwarcReservedPrefix;  // twarc_reserved_prefix
extern PyMethodDef kReservedPersonNamesEn;  // reserved_person_names_en
extern PyMethodDef kReservedPersonNamesAliasesEn;  // reserved_person_names_aliases_en
extern PyMethodDef kReservedAddressesEn;  // reserved_addresses_en
extern PyMethodDef kReservedAddressesEnAliases;  // reserved_addresses_en_aliases
extern PyMethodDef kRfc2606Domains;  // rfc2606_domains
extern PyMethodDef kRfc5737Prefixes;  // rfc5737_prefixes
extern PyMethodDef kRfc7042MacPrefix;  // rfc7042_mac_prefix

}  // namespace quelt::ext
