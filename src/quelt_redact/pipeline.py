"""The redaction pipeline: detect personal data, replace it, put it back.

`Redactor` holds a configuration and chains the native functions of `_core`
(language detection, normalization, the pattern tables, merging, replacement);
`Redaction` is the result of one call and restores model answers;
`Conversation` carries the key across the turns of one chat.
"""

from __future__ import annotations

import json
import math
import os
import re
import secrets
import tempfile
import threading
import warnings
from collections.abc import Callable, Iterable, Mapping, Sequence
from dataclasses import dataclass
from functools import lru_cache
from types import MappingProxyType
from typing import TYPE_CHECKING, Any, Final, NoReturn, Union

from . import _core
from ._core import PatternMatch, ShakeRng

if TYPE_CHECKING:
    from ._core import _PatternRecord

    _Records = Sequence[Union[dict[str, Any], _PatternRecord]]

__all__ = [
    "Conversation",
    "Detector",
    "Faker",
    "KeyFileError",
    "LANGUAGES",
    "Redaction",
    "Redactor",
    "SALT_ENV",
    "STRATEGIES",
    "SecurityWarning",
]

SALT_ENV: Final = "QUELT_REDACT_PSEUDONYM_SALT"
# Table keys that can be chosen as languages; "shared" always runs as well.
LANGUAGES: Final = ("zh", "en", "ja", "ko", "de", "uk", "in", "br")
STRATEGIES: Final = frozenset(
    {"realistic", "category", "pseudonym", "mask", "landline_mask", "name_mask", "remove", "keep"}
)
KEY_FORMAT: Final = "quelt-redact-key"
KEY_VERSION: Final = 1

# The first-person pronouns that "keep" may leave in place by default.
_ZH_SELF_PRONOUNS: Final = ("我", "我的", "我们", "我们的")
_STRATEGY_KEYS: Final = frozenset(
    {"strategy", "label", "replacement", "prefix", "visible_prefix", "visible_suffix", "faker_name"}
)
_PATTERN_KEYS: Final = ("type", "pattern", "label", "group", "validator", "check_context")
_UNIQUE_FAKE_FAILURE: Final = re.compile(r"^Could not generate unique fake for (.*) after \d+ attempts")
_INT64: Final = (-(2**63), 2**63 - 1)
_MAX_REDRAWS: Final = 8

Detector = Callable[[str], Iterable[PatternMatch]]
"""An extra detector: called with the original text, returns matches whose
offsets are code points of that text (for example from an NER model)."""

Faker = Callable[[str, ShakeRng], tuple[str, Sequence[str]]]
"""A custom faker: (original value, deterministic generator) -> (fake, aliases)."""

KeyLike = Union["Redaction", "Conversation", Mapping[str, str]]


class SecurityWarning(UserWarning):
    """A redaction did something less safe than asked (a refused "keep")."""


class KeyFileError(ValueError):
    """Saved key data that cannot be read back."""


class _ReadOnlyDict(dict):  # type: ignore[type-arg]
    """A dict that refuses changes: still plain data for json.dumps and the native functions."""

    def _refuse(self, *args: object, **kwargs: object) -> NoReturn:
        raise TypeError("this mapping is read-only; copy it with dict(...) to change it")

    __setitem__ = __delitem__ = __ior__ = _refuse
    clear = pop = popitem = setdefault = update = _refuse

    def __reduce__(self) -> tuple[type[dict[Any, Any]], tuple[dict[Any, Any]]]:
        return (dict, (dict(self),))


@lru_cache(maxsize=None)
def _table(key: str) -> tuple[_PatternRecord, ...]:
    return tuple(_core.builtin_patterns(key))


@lru_cache(maxsize=None)
def _table_labels(key: str) -> Mapping[str, str]:
    labels: dict[str, str] = {}
    for record in _table(key):
        labels.setdefault(record["type"], record["label"])
    return MappingProxyType(labels)


def _fallback_label(type_: str) -> str:
    return f"[{type_.upper()}]"


def _check_str(value: object, what: str) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    return value


def _resolve_salt(salt: int | bytes | str | None) -> int | bytes:
    if salt is None:
        env = os.environ.get(SALT_ENV)
        if env:
            return env.encode("utf-8", "surrogateescape")
        # A fresh secret per Redactor: fakes never link two users who share a machine.
        return secrets.token_bytes(32)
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
        raise ValueError(
            f"strategies[{type_!r}]: unknown strategy {strategy!r}; choose one of {sorted(STRATEGIES)}"
        )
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
    if not isinstance(spec, Mapping):
        raise TypeError(f"patterns[{index}] must be a dict with 'type' and 'pattern', not {type(spec).__name__}")
    for name in ("type", "pattern"):
        if not isinstance(spec.get(name), str) or not spec[name]:
            raise ValueError(f"patterns[{index}] needs a non-empty str {name!r}")
    pattern = {name: spec[name] for name in _PATTERN_KEYS if name in spec}
    try:
        _core.match_patterns("probe", [pattern])
    except ValueError as exc:
        raise ValueError(f"patterns[{index}] ({pattern['type']}): {exc}") from None
    return pattern


def _span_error(where: str, match: object, length: int) -> ValueError:
    return ValueError(
        f"{where} returned a span outside the text ({match!r:.80}); "
        f"offsets must satisfy 0 <= start < end <= {length} (code points of the original text)"
    )


@dataclass(frozen=True)
class _Origin:
    """Where a type's first entity came from: decides its default label and faker."""

    source: str  # a table key, "pattern" or "detector"
    label: str
    sample: str  # the first entity's text, for the script of a detector's entity


class Redactor:
    """Finds and replaces personal data with one fixed configuration.

    A Redactor is immutable once built and safe to share between threads.

    languages: table keys to run besides "shared" (default: detected per text).
    strategies: per entity type a strategy name of `replace` ("realistic",
        "category", "pseudonym", "mask", "landline_mask", "name_mask",
        "remove", "keep") or a dict with "strategy" and options ("label",
        "replacement", "prefix", "visible_prefix", "visible_suffix",
        "faker_name"). Types not named get a realistic reserved-range fake
        where a built-in faker exists for the type and language, else their
        table's category label.
    salt: secret for deterministic fakes and codes (int, bytes or str); by
        default the QUELT_REDACT_PSEUDONYM_SALT environment variable, else a
        fresh random salt for this Redactor.
    min_confidence: matches below it are dropped; validators lower refused
        look-alikes to 0.3, so the default 0.5 drops them.
    keep_whitelist: self-references that "keep" may leave in place (default:
        the first-person pronouns).
    patterns: extra pattern dicts for `match_patterns` ("type", "pattern",
        optional "label", "group", "validator", "check_context").
    detectors: extra callables text -> PatternMatch list (offsets into the
        original text), e.g. an NER model for "person" and "organization".
    fakers: per type a custom faker (value, ShakeRng) -> (fake, aliases); the
        type then defaults to the "realistic" strategy with that faker.
    """

    __slots__ = (
        "_languages",
        "_strategies",
        "_salt",
        "_min_confidence",
        "_whitelist",
        "_patterns",
        "_pattern_labels",
        "_detectors",
        "_fakers",
    )

    _languages: tuple[str, ...] | None
    _strategies: Mapping[str, Mapping[str, Any]]
    _salt: int | bytes
    _min_confidence: float
    _whitelist: frozenset[str]
    _patterns: tuple[dict[str, Any], ...]
    _pattern_labels: Mapping[str, str]
    _detectors: tuple[Detector, ...]
    _fakers: Mapping[str, Faker]

    def __init__(
        self,
        *,
        languages: Sequence[str] | str | None = None,
        strategies: Mapping[str, str | Mapping[str, Any]] | None = None,
        salt: int | bytes | str | None = None,
        min_confidence: float = 0.5,
        keep_whitelist: Iterable[str] | None = None,
        patterns: Sequence[Mapping[str, Any]] = (),
        detectors: Sequence[Detector] = (),
        fakers: Mapping[str, Faker] | None = None,
    ) -> None:
        set_ = object.__setattr__
        set_(self, "_languages", self._read_languages(languages))
        if strategies is not None and not isinstance(strategies, Mapping):
            raise TypeError("strategies must be a dict of entity type to strategy")
        read = {_check_str(t, "a strategies key"): _read_strategy(t, s) for t, s in (strategies or {}).items()}
        set_(self, "_strategies", MappingProxyType({t: MappingProxyType(i) for t, i in read.items()}))
        set_(self, "_salt", _resolve_salt(salt))
        if isinstance(min_confidence, bool) or not isinstance(min_confidence, (int, float)):
            raise TypeError("min_confidence must be a number between 0 and 1")
        if math.isnan(min_confidence) or not 0.0 <= min_confidence <= 1.0:
            raise ValueError("min_confidence must be between 0 and 1 (0.5 drops validator-refused matches)")
        set_(self, "_min_confidence", float(min_confidence))
        if keep_whitelist is None:
            uses_keep = any(i["strategy"] == "keep" for i in read.values())
            whitelist = frozenset(_core.self_ref_pronouns()) | set(_ZH_SELF_PRONOUNS) if uses_keep else frozenset()
        else:
            if isinstance(keep_whitelist, str):
                raise TypeError("keep_whitelist must be a collection of str, not a single str")
            whitelist = frozenset(_check_str(w, "a keep_whitelist entry") for w in keep_whitelist)
        set_(self, "_whitelist", whitelist)
        if isinstance(patterns, (str, Mapping)):
            raise TypeError("patterns must be a list of pattern dicts")
        read_patterns = tuple(_read_pattern(i, p) for i, p in enumerate(patterns))
        set_(self, "_patterns", read_patterns)
        labels = {p["type"]: p.get("label", _fallback_label(p["type"])) for p in read_patterns}
        set_(self, "_pattern_labels", MappingProxyType(labels))
        if isinstance(detectors, str) or callable(detectors):
            raise TypeError("detectors must be a list of callables")
        for i, detector in enumerate(detectors):
            if not callable(detector):
                raise TypeError(f"detectors[{i}] is not callable")
        set_(self, "_detectors", tuple(detectors))
        fakers_read: dict[str, Faker] = {}
        for type_, faker in (fakers or {}).items():
            if not callable(faker):
                raise TypeError(f"fakers[{type_!r}] is not callable")
            fakers_read[_check_str(type_, "a fakers key")] = faker
        set_(self, "_fakers", MappingProxyType(fakers_read))

    @staticmethod
    def _read_languages(languages: Sequence[str] | str | None) -> tuple[str, ...] | None:
        if languages is None:
            return None
        if isinstance(languages, str):
            languages = [languages]
        out: list[str] = []
        for lang in languages:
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

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("a Redactor is immutable; build a new one with other settings")

    def __delattr__(self, name: str) -> None:
        raise AttributeError("a Redactor is immutable")

    def __repr__(self) -> str:
        langs = "detected" if self._languages is None else ",".join(self._languages)
        return (
            f"Redactor(languages={langs}, strategies={ {t: i['strategy'] for t, i in self._strategies.items()} }, "
            f"min_confidence={self._min_confidence}, patterns={len(self._patterns)}, "
            f"detectors={len(self._detectors)})"
        )

    @property
    def languages(self) -> tuple[str, ...] | None:
        """The fixed languages, or None when they are detected per text."""
        return self._languages

    @property
    def min_confidence(self) -> float:
        return self._min_confidence

    @property
    def keep_whitelist(self) -> frozenset[str]:
        return self._whitelist

    def languages_of(self, text: str) -> tuple[str, ...]:
        """The language tables that run over this text (besides "shared")."""
        if self._languages is not None:
            return self._languages
        return tuple(_core.detect_languages(text))

    def detect(self, text: str) -> list[PatternMatch]:
        """The entities that `redact` would replace, as offsets into `text`."""
        _check_str(text, "text")
        return self._detect(text, self.languages_of(text))[0]

    def _detect(
        self, text: str, langs: tuple[str, ...]
    ) -> tuple[list[PatternMatch], dict[PatternMatch, _Origin]]:
        normalized, offset_map = _core.normalize_text(text)
        found: list[PatternMatch] = []
        origins: dict[PatternMatch, _Origin] = {}
        sources: list[tuple[str, _Records, Mapping[str, str]]] = [
            (key, _table(key), _table_labels(key)) for key in ("shared", *langs)
        ]
        if self._patterns:
            sources.append(("pattern", self._patterns, self._pattern_labels))
        for source, records, labels in sources:
            for match in _core.match_patterns(normalized, records):
                if match.confidence >= self._min_confidence:
                    found.append(match)
                    # A source's labels hold every type it can report; the first source of a span wins.
                    if match not in origins:
                        origins[match] = _Origin(source, labels[match.type], "")
        # Stable by start, so equal starts keep table order as one combined call would.
        found.sort(key=lambda m: m.start)
        merged = _core.merge_entities(found)
        spans = _core.map_spans_to_original([(m.start, m.end) for m in merged], offset_map, len(text))
        entities: list[PatternMatch] = []
        final_origins: dict[PatternMatch, _Origin] = {}
        for match, (start, end) in zip(merged, spans):
            if start >= end:
                continue
            # The original characters, not the normalized ones, are what restore must give back.
            entity = PatternMatch(text[start:end], match.type, start, end, match.confidence, match.layer)
            entities.append(entity)
            origin = origins[match]
            final_origins.setdefault(entity, _Origin(origin.source, origin.label, entity.text))
        for detector in self._detectors:
            for entity in self._run_detector(detector, text):
                if entity.confidence >= self._min_confidence:
                    entities.append(entity)
                    final_origins.setdefault(
                        entity, _Origin("detector", _fallback_label(entity.type), entity.text)
                    )
        if self._detectors:
            entities.sort(key=lambda m: m.start)
        # Merged again: detector spans, and spans that mapping made touch, must not overlap.
        entities = _core.merge_entities(entities)
        return entities, final_origins

    @staticmethod
    def _run_detector(detector: Detector, text: str) -> list[PatternMatch]:
        name = getattr(detector, "__qualname__", None) or repr(detector)
        result = detector(text)
        if isinstance(result, (str, bytes, PatternMatch)) or not isinstance(result, Iterable):
            raise TypeError(f"detector {name} must return a list of PatternMatch, not {type(result).__name__}")
        out: list[PatternMatch] = []
        for match in result:
            if not isinstance(match, PatternMatch):
                raise TypeError(f"detector {name} returned a {type(match).__name__}, expected PatternMatch")
            if not 0 <= match.start < match.end <= len(text):
                raise _span_error(f"detector {name}", match, len(text))
            # The span decides what is replaced; its text must be the original's.
            out.append(PatternMatch(text[match.start : match.end], match.type, match.start, match.end,
                                    match.confidence, match.layer))
        return out

    def _default_info(self, type_: str, origin: _Origin, langs: tuple[str, ...]) -> dict[str, Any]:
        if origin.source in LANGUAGES:
            candidates: list[str] = [origin.source]
        elif origin.source == "shared":
            candidates = list(langs)
        else:
            candidates = [*_core.detect_languages(origin.sample), *langs]
        candidates.append("shared")
        # Codes of the per-type generator ("remove", or "realistic" without a faker) read PHONE-04217.
        info: dict[str, Any] = {"default_category_label": origin.label, "prefix": type_.upper()}
        if type_ in self._fakers:
            info.update(strategy="realistic", custom_faker=True)
            return info
        for lang in candidates:
            faker = _core.builtin_faker_name(type_, lang)
            if faker is not None:
                info.update(strategy="realistic", faker_name=faker)
                return info
        info["strategy"] = "category"
        return info

    def _type_info(
        self, entities: Sequence[PatternMatch], origins: Mapping[PatternMatch, _Origin], langs: tuple[str, ...]
    ) -> tuple[dict[str, dict[str, Any]], set[str]]:
        type_info: dict[str, dict[str, Any]] = {}
        defaulted_realistic: set[str] = set()
        for entity in entities:
            if entity.type in type_info:
                continue
            info = self._default_info(entity.type, origins[entity], langs)
            default_strategy = info["strategy"]
            if entity.type in self._strategies:
                info.update(self._strategies[entity.type])
                if entity.type in self._fakers and info["strategy"] == "realistic" and "faker_name" not in info:
                    info["custom_faker"] = True
            elif default_strategy == "realistic" and not info.get("custom_faker"):
                defaulted_realistic.add(entity.type)
            # A refused "keep" falls back to what the type would get by default.
            info["default_strategy"] = default_strategy
            type_info[entity.type] = info
        return type_info, defaulted_realistic

    def redact(self, text: str, key: KeyLike | None = None) -> Redaction:
        """Find the personal data in `text` and replace it.

        `key` is the key of an earlier turn (a Redaction, a Conversation or a
        replacement -> original dict): values seen before keep their
        replacement. Returns a Redaction; a refused "keep" also raises a
        SecurityWarning through the warnings module.
        """
        _check_str(text, "text")
        prev_key, prev_aliases = _read_key(key)
        langs = self.languages_of(text)
        entities, origins = self._detect(text, langs)
        type_info, fallbacks = self._type_info(entities, origins, langs)
        notes: list[str] = []
        # Replacements that the text already holds as plain words: restore could not tell the two
        # apart, so they are marked as taken (under a placeholder original) and drawn again.
        taken: dict[str, str] = {}
        for _ in range(_MAX_REDRAWS):
            redacted, new_key, new_aliases, downgraded = self._replace(
                text, entities, {**prev_key, **taken}, type_info, fallbacks, notes
            )
            clashes = set()
            live = {r: o for r, o in new_key.items() if r not in taken}
            # The round trip is the cheap test; the search for the culprits runs only when it fails.
            if _core.restore(redacted, _restorable(live), _plain_aliases(new_aliases)) != text:
                clashes = _literal_clashes(text, redacted, entities, new_key, prev_key.keys() | taken.keys())
            if not clashes:
                break
            taken.update((replacement, f"\x00quelt-taken:{secrets.token_hex(8)}") for replacement in clashes)
        else:
            notes.append(f"{len(clashes)} replacement(s) also occur in the text as written; restore will change them")
        for replacement in taken:
            new_key.pop(replacement, None)
            new_aliases.pop(replacement, None)
        refused = self._refused_keeps(entities, type_info, prev_key)
        if downgraded or refused:
            message = (
                f"'keep' refused for {max(refused, 1)} self-reference value(s) outside keep_whitelist; "
                "they were replaced with the type's default strategy"
            )
            notes.append(message)
            warnings.warn(message, SecurityWarning, stacklevel=2)
        aliases = {**prev_aliases, **new_aliases}
        return Redaction(
            text=redacted,
            key=_ReadOnlyDict(new_key),
            aliases=_ReadOnlyDict({f: tuple(a) for f, a in aliases.items()}),
            entities=tuple(entities),
            warnings=tuple(notes),
            languages=langs,
        )

    def _replace(
        self,
        text: str,
        entities: Sequence[PatternMatch],
        key: dict[str, str],
        type_info: dict[str, dict[str, Any]],
        fallbacks: set[str],
        notes: list[str],
    ) -> tuple[str, dict[str, str], dict[str, list[str]], bool]:
        while True:
            try:
                return _core.replace(
                    text,
                    entities,
                    salt=self._salt,
                    key=key or None,
                    type_info=type_info,
                    keep_whitelist=self._whitelist,
                    custom_fakers=dict(self._fakers) or None,
                )
            except ValueError as exc:
                # A noise faker cannot shift a value it cannot read (a date in words, full-width
                # digits); where the fake was only our default, the category label serves instead.
                failed = _UNIQUE_FAKE_FAILURE.match(str(exc))
                if failed is None:
                    raise
                if failed.group(1) not in fallbacks:
                    # The core's message quotes the last fake, which can be the value itself.
                    raise ValueError(
                        f"no realistic fake could be made for a value of type {failed.group(1)} "
                        "(every attempt gave the value itself or a replacement already in use); "
                        f"choose another strategy for {failed.group(1)!r}"
                    ) from None
                type_ = failed.group(1)
                fallbacks.discard(type_)
                info = type_info[type_]
                info["strategy"] = info["default_strategy"] = "category"
                info.pop("faker_name", None)
                notes.append(f"no realistic fake could be made for a value of type {type_}; used its category label")

    def _refused_keeps(
        self, entities: Sequence[PatternMatch], type_info: Mapping[str, Mapping[str, Any]], prev_key: Mapping[str, str]
    ) -> int:
        earlier = set(prev_key.values())
        refused = {
            e.text
            for e in entities
            if type_info[e.type]["strategy"] == "keep"
            and e.text not in earlier
            and not (e.type == "self_reference" and e.text in self._whitelist)
        }
        return len(refused)


def _literal_clashes(
    text: str, redacted: str, entities: Sequence[PatternMatch], key: Mapping[str, str], known: Iterable[str]
) -> set[str]:
    """New replacements that restore could not tell apart from the text around them.

    That is a replacement standing in the text as written, or one that the
    redacted text holds more often than it was placed (a fake next to other
    digits can spell another fake, which restore would then change).
    """
    skip = set(known)
    fresh = [r for r in key if r and r not in skip and key[r] != r]
    if not fresh:
        return set()
    gaps, pos = [], 0
    for e in sorted(entities, key=lambda m: m.start):
        gaps.append(text[pos : e.start])
        pos = max(pos, e.end)
    gaps.append(text[pos:])
    placed: dict[str, int] = {}
    for e in entities:
        placed[e.text] = placed.get(e.text, 0) + 1
    return {
        r
        for r in fresh
        if any(r in gap for gap in gaps) or _occurrences(redacted, r) > placed.get(key[r], 0)
    }


def _occurrences(text: str, needle: str) -> int:
    """Occurrences of needle in text, overlapping ones included."""
    count, pos = 0, text.find(needle)
    while pos >= 0:
        count += 1
        pos = text.find(needle, pos + 1)
    return count


def _read_key(key: KeyLike | None) -> tuple[Mapping[str, str], Mapping[str, Sequence[str]]]:
    if key is None:
        return {}, {}
    if isinstance(key, (Redaction, Conversation)):
        return key.key, key.aliases
    if isinstance(key, Mapping):
        for replacement, original in key.items():
            if not isinstance(replacement, str) or not isinstance(original, str):
                raise TypeError("key must map replacement strings to original strings")
        return key, {}
    raise TypeError(
        f"key must be a Redaction, a Conversation or a dict of replacement to original, not {type(key).__name__}"
    )


def _restorable(key: Mapping[str, str]) -> dict[str, str]:
    # An empty replacement (a value removed outright) has nothing to find; left in, it would match everywhere.
    return {replacement: original for replacement, original in key.items() if replacement}


def _plain_aliases(aliases: Mapping[str, Sequence[str]]) -> dict[str, list[str]]:
    return {fake: list(forms) for fake, forms in aliases.items()}


@dataclass(frozen=True, repr=False, eq=False)
class Redaction:
    """The result of one `Redactor.redact` call.

    text: the redacted text, safe to send; key: replacement -> original (it
    holds the personal data: keep it as secret as the original text);
    aliases: other written forms of realistic fakes; entities: what was
    found, as offsets into the original text; warnings: notes about the call;
    languages: the language tables that ran.
    """

    text: str
    key: Mapping[str, str]
    aliases: Mapping[str, tuple[str, ...]]
    entities: tuple[PatternMatch, ...]
    warnings: tuple[str, ...]
    languages: tuple[str, ...]

    def restore(self, answer: str, display_marker: str | None = None) -> str:
        """Put the originals back into a model's answer (or into `text`)."""
        _check_str(answer, "answer")
        return _core.restore(answer, _restorable(self.key), _plain_aliases(self.aliases), display_marker)

    def check(self, answer: str) -> list[str]:
        """Warnings about suspicious use of the replacements in an answer; [] means none."""
        _check_str(answer, "answer")
        return _core.check_restore_safety(self.text, answer, dict(self.key))

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready data from which a Conversation can resume. It holds the originals."""
        return _key_data(self.key, self.aliases, [self.text])

    def __repr__(self) -> str:
        # The key and entities hold personal data: a repr must not leak them into logs.
        return (
            f"Redaction(text={self.text!r}, entities={len(self.entities)}, "
            f"replacements={len(self.key)}, warnings={list(self.warnings)!r})"
        )


def _key_data(key: Mapping[str, str], aliases: Mapping[str, Sequence[str]], redacted: Sequence[str]) -> dict[str, Any]:
    return {
        "format": KEY_FORMAT,
        "version": KEY_VERSION,
        "key": dict(key),
        "aliases": _plain_aliases(aliases),
        "redacted": list(redacted),
    }


class Conversation:
    """The redactions of one chat: every turn extends one key, so a value keeps
    its replacement across turns and any answer can be restored.

    Not for sharing between conversations; calls on one object are serialised.
    """

    def __init__(
        self,
        redactor: Redactor | None = None,
        *,
        key: Mapping[str, str] | None = None,
        aliases: Mapping[str, Sequence[str]] | None = None,
        redacted: Sequence[str] = (),
    ) -> None:
        self._redactor = redactor if redactor is not None else Redactor()
        if not isinstance(self._redactor, Redactor):
            raise TypeError("redactor must be a Redactor")
        self._key: dict[str, str] = dict(_read_key(key)[0])
        self._aliases: dict[str, tuple[str, ...]] = {
            _check_str(f, "an aliases key"): tuple(_check_str(a, "an alias") for a in forms)
            for f, forms in (aliases or {}).items()
        }
        self._redacted: list[str] = [_check_str(t, "a redacted turn") for t in redacted]
        self._lock = threading.Lock()

    @property
    def redactor(self) -> Redactor:
        return self._redactor

    @property
    def key(self) -> Mapping[str, str]:
        return _ReadOnlyDict(self._key)

    @property
    def aliases(self) -> Mapping[str, tuple[str, ...]]:
        return _ReadOnlyDict(self._aliases)

    @property
    def redacted(self) -> tuple[str, ...]:
        """The redacted texts of all turns, as sent to the model."""
        return tuple(self._redacted)

    def redact(self, text: str) -> Redaction:
        """Redact the next message; the returned Redaction's key covers all turns so far."""
        with self._lock:
            result = self._redactor.redact(text, key=self)
            self._key = dict(result.key)
            self._aliases = dict(result.aliases)
            self._redacted.append(result.text)
            return result

    def restore(self, answer: str, display_marker: str | None = None) -> str:
        """Put the originals of every turn back into an answer."""
        _check_str(answer, "answer")
        with self._lock:
            return _core.restore(answer, _restorable(self._key), _plain_aliases(self._aliases), display_marker)

    def check(self, answer: str) -> list[str]:
        """Warnings about the answer, measured against everything sent so far."""
        _check_str(answer, "answer")
        with self._lock:
            return _core.check_restore_safety("\n".join(self._redacted), answer, dict(self._key))

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready data (it holds the originals: store it like the original text)."""
        with self._lock:
            return _key_data(self._key, self._aliases, self._redacted)

    @classmethod
    def from_dict(cls, data: object, redactor: Redactor | None = None) -> Conversation:
        """Resume from `to_dict()` (or `Redaction.to_dict()`) data; raises KeyFileError."""
        if not isinstance(data, Mapping) or data.get("format") != KEY_FORMAT:
            raise KeyFileError(f"not a {KEY_FORMAT} document (it has no \"format\": \"{KEY_FORMAT}\")")
        if data.get("version") != KEY_VERSION:
            raise KeyFileError(
                f"unsupported key version {data.get('version')!r}; this release reads version {KEY_VERSION}"
            )
        key, aliases, redacted = data.get("key"), data.get("aliases", {}), data.get("redacted", [])
        if not isinstance(key, Mapping) or not all(isinstance(k, str) and isinstance(v, str) for k, v in key.items()):
            raise KeyFileError('"key" must be an object of replacement strings to original strings')
        if not isinstance(aliases, Mapping) or not all(
            isinstance(f, str) and isinstance(a, list) and all(isinstance(x, str) for x in a)
            for f, a in aliases.items()
        ):
            raise KeyFileError('"aliases" must be an object of strings to lists of strings')
        if not isinstance(redacted, list) or not all(isinstance(t, str) for t in redacted):
            raise KeyFileError('"redacted" must be a list of strings')
        return cls(redactor, key=key, aliases=aliases, redacted=redacted)

    def save(self, path: str | os.PathLike[str]) -> None:
        """Write `to_dict()` as JSON, atomically and readable by the owner only."""
        write_private_json(path, self.to_dict())

    @classmethod
    def load(cls, path: str | os.PathLike[str], redactor: Redactor | None = None) -> Conversation:
        """Resume a conversation saved with `save` (or a CLI key file)."""
        with open(path, encoding="utf-8") as f:
            try:
                data = json.load(f)
            except ValueError as exc:
                raise KeyFileError(f"{os.fspath(path)} is not valid JSON: {exc}") from None
        return cls.from_dict(data, redactor)


def write_private_json(path: str | os.PathLike[str], data: object) -> None:
    """Write JSON to `path` with mode 0600, replacing it atomically: a key file holds personal data."""
    target = os.fspath(path)
    if os.path.isdir(target):
        raise IsADirectoryError(f"{target} is a directory; give a file name for the key")
    directory = os.path.dirname(os.path.abspath(target))
    fd, tmp = tempfile.mkstemp(prefix=".quelt-key-", suffix=".tmp", dir=directory)  # created 0600
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False, indent=2)
            f.write("\n")
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600)
        os.replace(tmp, target)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise
