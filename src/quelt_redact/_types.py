"""The entity types the package knows, derived from the built-in tables and fakers."""

from __future__ import annotations

from collections.abc import Iterable
from dataclasses import dataclass
from functools import lru_cache
from typing import Final

from . import _core, _engine
from ._options import LANGUAGES, _table

# The type of deny-list terms that name no type of their own.
DENY_TYPE: Final = "custom"

# Types found by several records, whose first record describes only one of its formats.
_DESCRIPTIONS: Final = {
    "phone": "Telephone number (mobile and landline formats of each language)",
    "email": "E-mail address",
    "ip_address": "IP address (IPv4 and IPv6)",
    "id_number": "Chinese resident identity number (18 digits, GB 11643 check character)",
    "address": "Postal address (Chinese structured and US street addresses)",
    "date_of_birth": "Date of birth (keyword-triggered, several formats)",
    "criminal_record": "Criminal record (convictions, sentences, arrests)",
    "financial": "Financial information (salary, debt, credit score, loans)",
    "biometric": "Biometric data (fingerprint, face, iris, DNA, voiceprint)",
    "medical": "Medical information (diagnoses, conditions, treatments)",
    "religion": "Religious belief (faiths, worship, practices)",
    "political": "Political opinion (party, voting, protest)",
    "sexual_orientation": "Sexual orientation (explicit terms)",
    "self_reference": "First-person words and kinship self-references (I, my mother, 我妈)",
    "phone_landline": "Chinese landline number (no table reports it; a built-in faker exists for it)",
    "person": "Personal name (found by a detector of your own; reserved fakes exist)",
    DENY_TYPE: "A term of a deny list that names no type of its own",
}


@dataclass(frozen=True)
class EntityType:
    """One entity type: what it is, which tables find it, how it is replaced by default.

    tables: table keys whose records report it, in the module's tables or
    the package's detection tables ("shared" runs for every text); labels:
    each table's category label; default_strategy:
    "realistic" where a built-in faker exists for the text's language (see
    fake_languages), else "category"; realistic_fake: whether any built-in
    faker exists for it.
    """

    name: str
    description: str
    tables: tuple[str, ...]
    labels: tuple[tuple[str, str], ...]
    default_strategy: str
    realistic_fake: bool
    fake_languages: tuple[str, ...]

    def to_dict(self) -> dict[str, object]:
        return {
            "name": self.name,
            "description": self.description,
            "tables": list(self.tables),
            "labels": dict(self.labels),
            "default_strategy": self.default_strategy,
            "realistic_fake": self.realistic_fake,
            "fake_languages": list(self.fake_languages),
        }


def _table_keys() -> tuple[str, ...]:
    return ("shared", *LANGUAGES)


def _faker_types() -> list[str]:
    """Types named by the built-in fakers (fake_person_en_reserved -> person), which tables may lack."""
    out = []
    for name in _core.builtin_faker_names():
        stem = name.removeprefix("fake_").removesuffix("_reserved").removesuffix("_noise").removesuffix("_en")
        out.append(stem)
    return out


@lru_cache(maxsize=None)
def _builtin_types() -> tuple[EntityType, ...]:
    records: dict[str, list[tuple[str, str, str]]] = {}
    for key in _table_keys():
        # The module's tables (tables="builtin"), then the package's detection tables (the default).
        for record in (*_table(key), *_engine.detection_table(key)):
            records.setdefault(record["type"], []).append((key, record["label"], record.get("description", "")))
    names = list(records)
    names.extend(t for t in _faker_types() if t not in records)
    out = []
    for name in dict.fromkeys(names):
        fake_langs = tuple(k for k in _table_keys() if _core.builtin_faker_name(name, k) is not None)
        found = records.get(name, [])
        if not found and not fake_langs:
            continue  # a faker's stem that is no type (fake_phone_landline_reserved)
        tables = tuple(dict.fromkeys(k for k, _, _ in found))
        labels = tuple((k, next(lab for t, lab, _ in found if t == k)) for k in tables)
        description = _DESCRIPTIONS.get(name) or (found[0][2] if found else name.replace("_", " "))
        realistic = bool(fake_langs)
        out.append(EntityType(name, description, tables, labels, "realistic" if realistic else "category",
                              realistic, fake_langs))
    out.append(EntityType(DENY_TYPE, _DESCRIPTIONS[DENY_TYPE], (), (), "category", False, ()))
    return tuple(out)


def entity_types() -> list[EntityType]:
    """Every built-in entity type, in table order, then types known only to the fakers, then "custom"."""
    return list(_builtin_types())


@lru_cache(maxsize=None)
def builtin_type_names() -> frozenset[str]:
    return frozenset(t.name for t in _builtin_types())


def nearest(name: str, known: Iterable[str]) -> str | None:
    """The known name closest to `name`, also by one word of it ("luhnn" -> "credit_card_luhn")."""
    import difflib  # only for a mistake's message

    names = sorted(set(known))
    close = difflib.get_close_matches(name, names, n=1, cutoff=0.6)
    if close:
        return close[0]
    words: dict[str, list[str]] = {}
    for full in names:
        for word in full.split("_"):
            if len(word) >= 3:
                words.setdefault(word, []).append(full)
    close = difflib.get_close_matches(name, [w for w, owners in words.items() if len(owners) == 1], n=1, cutoff=0.75)
    return words[close[0]][0] if close else None


def unknown_name_error(kind: str, name: str, where: str, known: Iterable[str], otherwise: str) -> ValueError:
    """A ValueError naming the unknown name and the nearest known one (else `otherwise`, a pointer)."""
    close = nearest(name, known)
    suggestion = f"did you mean {close!r}?" if close else otherwise
    return ValueError(f"unknown {kind} {name!r} in {where}; {suggestion}")
