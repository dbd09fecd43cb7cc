"""Reading and checking a Redactor's options: salt, strategies, patterns, languages."""

from __future__ import annotations

import os
from collections.abc import Callable, Iterable, Mapping, Sequence
from functools import lru_cache
from types import MappingProxyType
from typing import TYPE_CHECKING, Any, Final

from . import _core, _engine
from ._core import PatternMatch, ShakeRng

if TYPE_CHECKING:
    from ._core import _PatternRecord

SALT_ENV: Final = "QUELT_REDACT_PSEUDONYM_SALT"
# Table keys that can be chosen as languages; "shared" always runs as well.
LANGUAGES: Final = ("zh", "en", "ja", "ko", "de", "uk", "in", "br")
# "default": the package's detection tables and rules; "builtin": exactly the module's tables.
TABLE_SETS: Final = ("default", "builtin")
STRATEGIES: Final = frozenset(
    {"realistic", "category", "pseudonym", "consistent", "mask", "landline_mask", "name_mask", "remove", "keep"}
)

# The first-person pronouns that "keep" may leave in place by default.
_ZH_SELF_PRONOUNS: Final = ("我", "我的", "我们", "我们的")
_STRATEGY_KEYS: Final = frozenset(
    {"strategy", "label", "replacement", "prefix", "visible_prefix", "visible_suffix", "faker_name"}
)
_PATTERN_KEYS: Final = ("type", "pattern", "label", "group", "validator", "check_context")
# Carried by the built-in records; accepted so that a copied record reads back, not passed on.
_PATTERN_EXTRA_KEYS: Final = ("description",)
# The checksum validators that match_patterns knows; it ignores any other name.
VALIDATORS: Final = (
    "age", "cpf", "pan", "ssn", "cnpj", "hkid", "iban_mod97", "twid", "email", "aadhaar",
    "de_phone", "jp_phone", "de_tax_id", "gb11643_mod11", "my_number", "credit_code_mod31",
    "cn_bank_card", "credit_card_luhn",
)
_INT64: Final = (-(2**63), 2**63 - 1)

Detector = Callable[[str], Iterable[PatternMatch]]
"""An extra detector: called with the original text, returns matches whose
offsets are code points of that text (for example from an NER model). It
declares the types it reports in an `entity_types` attribute (a list of
names), which strategies may then name."""

Faker = Callable[[str, ShakeRng], tuple[str, Sequence[str]]]
"""A custom faker: (original value, deterministic generator) -> (fake, aliases)."""


@lru_cache(maxsize=None)
def _table(key: str) -> tuple[_PatternRecord, ...]:
    return tuple(_core.builtin_patterns(key))


@lru_cache(maxsize=None)
def _table_labels(key: str) -> Mapping[str, str]:
    labels: dict[str, str] = {}
    for record in _table(key):
        labels.setdefault(record["type"], record["label"])
    return MappingProxyType(labels)


@lru_cache(maxsize=None)
def _detection_labels(key: str) -> Mapping[str, str]:
    labels: dict[str, str] = {}
    for record in _engine.detection_table(key):
        labels.setdefault(record["type"], record["label"])
    return MappingProxyType(labels)


def _fallback_label(type_: str) -> str:
    return f"[{type_.upper()}]"


def _check_str(value: object, what: str) -> str:
    if not isinstance(value, str):
        hint = "; decode it first, e.g. data.decode('utf-8')" if isinstance(value, (bytes, bytearray)) else ""
        raise TypeError(f"{what} must be a str, not {type(value).__name__}{hint}")
    return value


def _resolve_salt(salt: int | bytes | str | None) -> int | bytes:
    if salt is None:
        env = os.environ.get(SALT_ENV)
        if env:
            return env.encode("utf-8", "surrogateescape")
        # A fresh secret per Redactor: fakes never link two users who share a machine.
        # os.urandom is what secrets.token_bytes calls, without importing hashlib at every start.
        return os.urandom(32)
    if isinstance(salt, bool):
        raise TypeError("salt must be an int, bytes or str, not bool")
    if isinstance(salt, int):
        if not _INT64[0] <= salt <= _INT64[1]:
            raise ValueError("an int salt must fit in a signed 64-bit integer; pass bytes for a longer secret")
        return salt
    if isinstance(salt, (bytes, bytearray)):
        if not salt:
            raise ValueError("salt is empty; pass a non-empty secret, or leave it out for a fresh random salt")
        return bytes(salt)
    if isinstance(salt, str):
        if not salt:
            raise ValueError("salt is empty; pass a non-empty secret, or leave it out for a fresh random salt")
        return salt.encode("utf-8")
    raise TypeError(f"salt must be an int, bytes or str, not {type(salt).__name__}")


def _read_strategy(type_: str, spec: object) -> dict[str, Any]:
    if isinstance(spec, str):
        spec = {"strategy": spec}
    if not isinstance(spec, Mapping):
        raise TypeError(
            f"strategies[{type_!r}] must be a strategy name or a dict with a 'strategy' key, "
            f"not {type(spec).__name__}"
        )
    unknown = set(spec) - _STRATEGY_KEYS
    if unknown:
        raise ValueError(
            f"strategies[{type_!r}] has unknown keys {sorted(map(str, unknown))}; "
            f"allowed: {sorted(_STRATEGY_KEYS)}"
        )
    strategy = spec.get("strategy")
    if strategy not in STRATEGIES:
        from ._types import nearest

        close = nearest(strategy, STRATEGIES) if isinstance(strategy, str) else None
        hint = f"did you mean {close!r}?" if close else f"choose one of {sorted(STRATEGIES)}"
        raise ValueError(f"strategies[{type_!r}]: unknown strategy {strategy!r}; {hint}")
    if strategy == "keep" and type_ != "self_reference":
        raise ValueError(
            f"strategies[{type_!r}]: 'keep' is honoured only for 'self_reference' "
            "(first-person words in keep_whitelist); choose another strategy for this type"
        )
    info: dict[str, Any] = {"strategy": strategy}
    for name in ("label", "replacement", "prefix", "faker_name"):
        if name in spec:
            info[name] = _check_str(spec[name], f"strategies[{type_!r}][{name!r}]")
    for name in ("visible_prefix", "visible_suffix"):
        if name in spec:
            count = spec[name]
            if isinstance(count, bool) or not isinstance(count, int) or count < 0:
                raise ValueError(f"strategies[{type_!r}][{name!r}] must be a non-negative int")
            info[name] = count
    if "prefix" in info:
        info["prefix_overridden"] = True
    if "faker_name" in info and info["faker_name"] not in _core.builtin_faker_names():
        raise ValueError(
            f"strategies[{type_!r}]: unknown faker {info['faker_name']!r}; "
            "see quelt_redact._core.builtin_faker_names()"
        )
    return info


def _read_pattern(index: int, spec: object) -> dict[str, Any]:
    from ._types import unknown_name_error

    if not isinstance(spec, Mapping):
        raise TypeError(f"patterns[{index}] must be a dict with 'type' and 'pattern', not {type(spec).__name__}")
    for name in ("type", "pattern"):
        if not isinstance(spec.get(name), str) or not spec[name]:
            raise ValueError(f"patterns[{index}] needs a non-empty str {name!r}")
    where = f"patterns[{index}] ({spec['type']})"
    for name in spec:
        if name not in _PATTERN_KEYS and name not in _PATTERN_EXTRA_KEYS:
            raise unknown_name_error(
                "key", str(name), where, (*_PATTERN_KEYS, *_PATTERN_EXTRA_KEYS),
                f"allowed: {', '.join(_PATTERN_KEYS)}",
            )
    for name in ("label", "group", "validator"):
        if name in spec:
            _check_str(spec[name], f"{where} {name!r}")
    if "check_context" in spec and not isinstance(spec["check_context"], bool):
        raise TypeError(f"{where} 'check_context' must be true or false, not {type(spec['check_context']).__name__}")
    if "validator" in spec and spec["validator"] not in VALIDATORS:
        raise unknown_name_error(
            "validator", spec["validator"], where, VALIDATORS, f"choose one of {', '.join(sorted(VALIDATORS))}"
        )
    group = spec.get("group")
    if group is not None and f"(?P<{group}>" not in spec["pattern"] and f"(?<{group}>" not in spec["pattern"]:
        raise ValueError(f"{where}: 'group' {group!r} names no group of the pattern; write (?P<{group}>...) in it")
    pattern = {name: spec[name] for name in _PATTERN_KEYS if name in spec}
    try:
        _core.match_patterns("probe", [pattern])
    except ValueError as exc:
        raise ValueError(f"{where}: {exc}") from None
    return pattern


def _declared_types(index: int, detector: object) -> tuple[str, ...]:
    """The types a detector reports, from its `entity_types` attribute (none when it has none)."""
    declared = getattr(detector, "entity_types", ())
    if isinstance(declared, str) or not isinstance(declared, Iterable):
        raise TypeError(
            f"detectors[{index}].entity_types must be a list of type names, not {type(declared).__name__}"
        )
    return tuple(_check_str(t, f"an entry of detectors[{index}].entity_types") for t in declared)


def _read_languages(languages: Sequence[str] | str | None) -> tuple[str, ...] | None:
    if languages is None:
        return None
    if isinstance(languages, str):
        # "zh,en" as the command line writes it.
        languages = [lang for lang in languages.split(",") if lang.strip()]
    out: list[str] = []
    for lang in languages:
        if isinstance(lang, str):
            lang = lang.strip()
        if lang not in LANGUAGES:
            raise ValueError(
                f"unknown language {lang!r}; choose from {', '.join(LANGUAGES)} "
                "(the shared table always runs)"
            )
        if lang not in out:
            out.append(lang)
    if not out:
        raise ValueError("languages is empty; leave it out to detect the languages of each text")
    return tuple(out)
