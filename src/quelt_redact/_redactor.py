"""The Redactor: one fixed configuration that finds and replaces personal data."""

from __future__ import annotations

import math
import secrets
import warnings
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from types import MappingProxyType
from typing import TYPE_CHECKING, Any, Final, Union

from . import _core, _engine
from ._core import PatternMatch
from ._errors import SecurityWarning, _reraise_internal
from ._keyfile import _plain_aliases, _ReadOnlyDict, _restorable
from ._options import (
    _ZH_SELF_PRONOUNS,
    LANGUAGES,
    Detector,
    Faker,
    _check_str,
    _fallback_label,
    _read_languages,
    _read_pattern,
    _read_strategy,
    _resolve_salt,
    _table,
    _table_labels,
)
from ._redaction import Redaction

if TYPE_CHECKING:
    from ._conversation import Conversation
    from ._core import _PatternRecord

    _Records = Sequence[Union[dict[str, Any], _PatternRecord]]

_MAX_REDRAWS: Final = 8

KeyLike = Union["Redaction", "Conversation", Mapping[str, str]]


def _span_error(where: str, match: PatternMatch, length: int) -> ValueError:
    # Type and offsets only: the match's text is personal data.
    return ValueError(
        f"{where} returned a span outside the text (type {match.type!r}, start {match.start}, "
        f"end {match.end}); offsets must satisfy 0 <= start < end <= {length} (code points of the original text)"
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

    @_reraise_internal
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
        set_(self, "_languages", _read_languages(languages))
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

    @_reraise_internal
    def languages_of(self, text: str) -> tuple[str, ...]:
        """The language tables that run over this text (besides "shared")."""
        if self._languages is not None:
            return self._languages
        return tuple(_core.detect_languages(text))

    @_reraise_internal
    def detect(self, text: str) -> list[PatternMatch]:
        """The entities that `redact` would replace, as offsets into `text`."""
        _check_str(text, "text")
        return self._detect(text, self.languages_of(text))[0]

    def _detect(
        self, text: str, langs: tuple[str, ...]
    ) -> tuple[list[PatternMatch], dict[PatternMatch, _Origin], list[str]]:
        normalized, offset_map = _core.normalize_text(text)
        found: list[PatternMatch] = []
        limited: list[str] = []  # patterns that gave up at some start position
        origins: dict[PatternMatch, _Origin] = {}
        sources: list[tuple[str, _Records, Mapping[str, str]]] = [
            (key, _table(key), _table_labels(key)) for key in ("shared", *langs)
        ]
        if self._patterns:
            sources.append(("pattern", self._patterns, self._pattern_labels))
        for source, records, labels in sources:
            matches, gave_up = _engine.match_patterns_reporting(normalized, records)
            limited.extend(_pattern_name(source, i, records[i]["type"]) for i in gave_up)
            for match in matches:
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
        return entities, final_origins, limited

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

    @_reraise_internal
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
        entities, origins, limited = self._detect(text, langs)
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
        if limited:
            notes.append(
                f"matching gave up at some positions of the text for {', '.join(limited)}; "
                "values there may have been left in place"
            )
        aliases = {**prev_aliases, **new_aliases}
        return Redaction(
            text=redacted,
            key=_ReadOnlyDict(new_key),
            aliases=_ReadOnlyDict({f: tuple(a) for f, a in aliases.items()}),
            entities=tuple(entities),
            warnings=tuple(notes),
            languages=langs,
            limited_patterns=tuple(limited),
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
            except _core.UniqueFakeError as exc:
                # A noise faker cannot shift a value it cannot read (a date in words, full-width
                # digits); where the fake was only our default, the category label serves instead.
                type_ = exc.entity_type
                if type_ not in fallbacks:
                    # The core's message quotes the last fake, which can be the value itself.
                    raise ValueError(
                        f"no realistic fake could be made for a value of type {type_} "
                        "(every attempt gave the value itself or a replacement already in use); "
                        f"choose another strategy for {type_!r}"
                    ) from None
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


def _pattern_name(source: str, index: int, type_: str) -> str:
    # Built-in entries by table and type; the caller's by their place in `patterns`.
    return f"patterns[{index}] ({type_})" if source == "pattern" else f"{source}:{type_}"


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
    from ._conversation import (
        Conversation,  # imported here: a Conversation holds a Redactor
    )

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
