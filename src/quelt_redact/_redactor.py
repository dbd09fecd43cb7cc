"""The Redactor: one fixed configuration that finds and replaces personal data."""

from __future__ import annotations

import math
import os
import secrets
import warnings
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from functools import lru_cache
from types import MappingProxyType
from typing import TYPE_CHECKING, Any, Final, Union

from . import _core, _engine
from ._core import PatternMatch
from ._codes import consistent_key
from ._errors import SecurityWarning, _reraise_internal
from ._keyfile import _plain_aliases, _ReadOnlyDict, _restorable
from ._options import (
    _ZH_SELF_PRONOUNS,
    LANGUAGES,
    TABLE_SETS,
    Detector,
    Faker,
    _check_str,
    _detection_labels,
    _declared_types,
    _fallback_label,
    _read_languages,
    _read_pattern,
    _read_strategy,
    _resolve_salt,
    _table,
    _table_labels,
)
from ._redaction import Redaction
from ._lists import AllowList, DenyList, PatternSource, Term, merge_denied
from ._types import _builtin_types, builtin_type_names, unknown_name_error
from ._warnings import (
    KEEP_REFUSED,
    LABEL_EXHAUSTED,
    LABEL_FALLBACK,
    MATCH_LIMIT,
    REALISTIC_FALLBACK,
    REPLACEMENT_IN_TEXT,
    RedactionWarning,
)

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

    languages: table keys to run besides "shared" (default: chosen per text
        from the evidence in it: scripts, words, country codes).
    tables: "default" runs the package's detection tables (the built-in ones
        with stricter checks and supplementary formats, token and precision
        rules, every occurrence of a found value); "builtin" runs exactly the
        module's built-in tables, languages detected by script.
    self_reference: also report first-person words ("I", "my", "我") as
        self_reference; on when strategies names the type, and always with
        tables="builtin", as those tables do.
    strategies: per entity type a strategy name of `replace` ("realistic",
        "category", "pseudonym", "mask", "landline_mask", "name_mask",
        "remove", "keep"), or "consistent" (a code such as
        PHONE-7Q2KX9AB3M4N5P6R that depends on salt, type and value alone,
        the same in every document and process), or a dict with "strategy"
        and options ("label", "replacement", "prefix", "visible_prefix",
        "visible_suffix", "faker_name"). The key "*" applies to every type
        not named. Types not named get a realistic reserved-range fake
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
    allow: values never replaced (exact strings or compiled patterns): an entity
        inside a stretch of text they cover is left as written.
    deny: terms always replaced (exact strings or compiled patterns), as type
        "custom", or a dict of entity type -> terms. Exact terms are found in one
        pass whatever their number; a term beginning or ending with an ASCII
        letter or digit matches only as a whole word on that side.
    """

    __slots__ = (
        "_languages",
        "_tables",
        "_self_reference",
        "_strategies",
        "_salt",
        "_min_confidence",
        "_whitelist",
        "_patterns",
        "_pattern_labels",
        "_detectors",
        "_fakers",
        "_known_types",
        "_allow",
        "_deny",
    )

    _languages: tuple[str, ...] | None
    _tables: str
    _self_reference: bool
    _strategies: Mapping[str, Mapping[str, Any]]
    _salt: int | bytes
    _min_confidence: float
    _whitelist: frozenset[str]
    _patterns: tuple[dict[str, Any], ...]
    _pattern_labels: Mapping[str, str]
    _detectors: tuple[Detector, ...]
    _fakers: Mapping[str, Faker]
    _known_types: frozenset[str]
    _allow: AllowList
    _deny: DenyList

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
        tables: str = "default",
        self_reference: bool = False,
        allow: Iterable[Term] | None = None,
        deny: Iterable[Term] | Mapping[str, Iterable[Term]] | None = None,
    ) -> None:
        set_ = object.__setattr__
        set_(self, "_languages", _read_languages(languages))
        if tables not in TABLE_SETS:
            raise ValueError(f"tables must be one of {', '.join(map(repr, TABLE_SETS))}, not {tables!r}")
        set_(self, "_tables", tables)
        if not isinstance(self_reference, bool):
            raise TypeError("self_reference must be True or False")

        if strategies is not None and not isinstance(strategies, Mapping):
            raise TypeError("strategies must be a dict of entity type to strategy, e.g. {'phone': 'mask'}")
        read = {_check_str(t, "a strategies key"): _read_strategy(t, s) for t, s in (strategies or {}).items()}
        set_(self, "_strategies", MappingProxyType({t: MappingProxyType(i) for t, i in read.items()}))
        # A strategy for self_reference asks for them as much as the flag does.
        set_(self, "_self_reference", self_reference or tables == "builtin" or "self_reference" in read)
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
                raise TypeError(f"detectors[{i}] is not callable; pass a function text -> list of PatternMatch")
        set_(self, "_detectors", tuple(detectors))
        declared = {t for i, d in enumerate(detectors) for t in _declared_types(i, d)}
        fakers_read: dict[str, Faker] = {}
        for type_, faker in (fakers or {}).items():
            if not callable(faker):
                raise TypeError(
                    f"fakers[{type_!r}] is not callable; pass a function (value, ShakeRng) -> (fake, aliases)"
                )
            fakers_read[_check_str(type_, "a fakers key")] = faker
        set_(self, "_fakers", MappingProxyType(fakers_read))
        set_(self, "_allow", AllowList(allow))
        set_(self, "_deny", DenyList(deny))
        both = self._allow.values & set(self._deny.terms)
        if both:
            raise ValueError(
                f"{len(both)} term(s) are in both allow and deny; remove them from one list "
                "(a denied term is always replaced, an allowed one never)"
            )
        known = builtin_type_names() | labels.keys() | declared | self._deny.types
        set_(self, "_known_types", frozenset(known))
        for where, types in (("strategies", read), ("fakers", fakers_read)):
            for type_ in types:
                # "*" names the strategy of every type not named.
                if type_ not in known and not (where == "strategies" and type_ == "*"):
                    raise unknown_name_error(
                        "entity type", type_, where, known,
                        "see quelt_redact.entity_types(); the types of your patterns count, and a "
                        "detector's once it lists them in its entity_types attribute",
                    )

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("a Redactor is immutable; build a new one with other settings")

    def __delattr__(self, name: str) -> None:
        raise AttributeError("a Redactor is immutable")

    def _config(self) -> dict[str, Any]:
        # The keyword arguments that build this Redactor again.
        strategies = {
            t: {k: v for k, v in info.items() if k != "prefix_overridden"} for t, info in self._strategies.items()
        }
        return {
            "languages": self._languages,
            "strategies": strategies,
            "salt": self._salt,
            "min_confidence": self._min_confidence,
            "keep_whitelist": sorted(self._whitelist),
            "patterns": [dict(p) for p in self._patterns],
            "detectors": list(self._detectors),
            "fakers": dict(self._fakers),
            "allow": [*sorted(self._allow.values), *(PatternSource(p["pattern"]) for p in self._allow.patterns)],
            "deny": self._deny_config(),
        }

    def _deny_config(self) -> dict[str, list[str]]:
        deny: dict[str, list[str]] = {t: [] for t in sorted(self._deny.types)}
        for term, type_ in zip(self._deny.terms, self._deny.term_types):
            deny.setdefault(type_, []).append(term)
        for pattern in self._deny.patterns:
            deny.setdefault(pattern["type"], []).append(PatternSource(pattern["pattern"]))
        return deny

    def __reduce__(self) -> tuple[Any, ...]:
        # Rebuilt from its configuration: the salt travels too, so every worker gives the same fakes
        # and codes. Detectors and fakers must be picklable themselves (module-level functions).
        return (_rebuild_redactor, (self._config(),))

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Redactor):
            return NotImplemented
        return self._config() == other._config()

    def __hash__(self) -> int:
        return hash((self._languages, self._salt, self._min_confidence, self._whitelist))

    def __repr__(self) -> str:
        langs = "detected" if self._languages is None else ",".join(self._languages)
        return (
            f"Redactor(languages={langs}, tables={self._tables}, strategies={ {t: i['strategy'] for t, i in self._strategies.items()} }, "
            f"min_confidence={self._min_confidence}, patterns={len(self._patterns)}, "
            f"detectors={len(self._detectors)}, allow={len(self._allow)}, deny={len(self._deny)})"
        )

    @classmethod
    def from_config(
        cls,
        path: str | os.PathLike[str],
        *,
        detectors: Sequence[Detector] = (),
        fakers: Mapping[str, Faker] | None = None,
    ) -> Redactor:
        """A Redactor with the settings of a TOML file (see the README); raises ConfigError.

        Code cannot live in the file: pass detectors and fakers here.
        """
        from ._config import read_config, redactor_error

        kwargs = read_config(path)
        try:
            return cls(**kwargs, detectors=detectors, fakers=fakers)
        except (TypeError, ValueError) as exc:
            raise redactor_error(path, exc) from None

    @property
    def languages(self) -> tuple[str, ...] | None:
        """The fixed languages, or None when they are detected per text."""
        return self._languages

    @property
    def known_types(self) -> frozenset[str]:
        """The entity types that strategies may name: built-in, patterns', detectors' declared ones."""
        return self._known_types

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
        if self._tables == "builtin":
            return tuple(_core.detect_languages(text))
        return tuple(_engine.choose_tables(text))

    @_reraise_internal
    def detect(self, text: str) -> list[PatternMatch]:
        """The entities that `redact` would replace, as offsets into `text`."""
        _check_str(text, "text")
        return self._detect(text, self.languages_of(text))[0]

    def _detect(
        self, text: str, langs: tuple[str, ...]
    ) -> tuple[list[PatternMatch], dict[PatternMatch, _Origin], list[tuple[str, str]]]:
        normalized, offset_map = _core.normalize_text(text)
        found: list[PatternMatch] = []
        limited: list[tuple[str, str]] = []  # (name, type) of patterns that gave up at some position
        origins: dict[PatternMatch, _Origin] = {}
        builtin = self._tables == "builtin"
        sources: list[tuple[str, _Records | None, Mapping[str, str]]] = [
            (key, _table(key), _table_labels(key)) if builtin else (key, None, _detection_labels(key))
            for key in ("shared", *langs)
        ]
        if self._patterns:
            sources.append(("pattern", self._patterns, self._pattern_labels))
        for source, records, labels in sources:
            if records is not None:
                matches, gave_up = _engine.match_patterns_reporting(normalized, records)
                limited.extend((_pattern_name(source, i, records[i]["type"]), records[i]["type"]) for i in gave_up)
            else:
                matches = _engine.scan_table(normalized, source)
            for match in matches:
                if match.type == "self_reference" and not self._self_reference:
                    continue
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
        if not builtin and entities:
            # A value found once (after its label, or by its checksum) is replaced wherever it stands.
            firsts = {e.text: final_origins[e] for e in entities}
            entities = _engine.repeat_values(text, entities)
            for entity in entities:
                final_origins.setdefault(entity, firsts[entity.text])
        for detector in self._detectors:
            for entity in self._run_detector(detector, text):
                if entity.confidence >= self._min_confidence:
                    entities.append(entity)
                    final_origins.setdefault(
                        entity, _Origin("detector", _fallback_label(entity.type), entity.text)
                    )
        if self._detectors:
            entities.sort(key=lambda m: m.start)
        if self._allow:
            entities = self._allow.filter(text, entities)
        if self._deny:
            entities = merge_denied(entities, self._deny.find(text), text)
            for entity in entities:
                if entity not in final_origins:
                    final_origins[entity] = _Origin("deny", _deny_label(entity.type), entity.text)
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
            chosen = self._strategies.get(entity.type, self._strategies.get("*"))
            if chosen is not None:
                info.update(chosen)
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
        notes: list[RedactionWarning] = []
        for type_ in sorted(t for t, i in type_info.items() if _uses_generated_label(t, i, origins, entities)):
            notes.append(RedactionWarning(LABEL_FALLBACK, type_, _distinct(entities, type_, prev_key)))
        # Values removed outright are cut before replace: it would make a second one "①".
        kept_text, kept = _cut_deleted(text, entities, type_info)
        # Replacements that the text already holds as plain words: restore could not tell the two
        # apart, so they are marked as taken (under a placeholder original) and drawn again.
        taken: dict[str, str] = {}
        # Codes of "consistent" go in as known replacements; as a function of the value they
        # mean that value wherever they stand, so they are never drawn again.
        codes = consistent_key(kept, type_info, self._salt, prev_key)
        for _ in range(_MAX_REDRAWS):
            redacted, new_key, new_aliases, downgraded = self._replace(
                kept_text, kept, {**prev_key, **codes, **taken}, type_info, fallbacks, notes
            )
            clashes = set()
            live = {r: o for r, o in new_key.items() if r not in taken}
            # The round trip is the cheap test; the search for the culprits runs only when it fails.
            if _core.restore(redacted, _restorable(live), _plain_aliases(new_aliases)) != kept_text:
                known = prev_key.keys() | codes.keys() | taken.keys()
                clashes = _literal_clashes(kept_text, redacted, kept, new_key, known)
            if not clashes:
                break
            taken.update((replacement, f"\x00quelt-taken:{secrets.token_hex(8)}") for replacement in clashes)
        else:
            by_type: dict[str, int] = {}
            types_of = {e.text: e.type for e in entities}
            for replacement in clashes:
                type_ = types_of.get(new_key[replacement], "")
                by_type[type_] = by_type.get(type_, 0) + 1
            notes.extend(RedactionWarning(REPLACEMENT_IN_TEXT, t or None, n) for t, n in sorted(by_type.items()))
        for replacement in taken:
            new_key.pop(replacement, None)
            new_aliases.pop(replacement, None)
        refused = self._refused_keeps(entities, type_info, prev_key)
        if downgraded or refused:
            note = RedactionWarning(KEEP_REFUSED, "self_reference", max(refused, 1))
            notes.append(note)
            warnings.warn(note.message, SecurityWarning, stacklevel=2)
        gave_up: dict[str, int] = {}
        for _, type_ in limited:
            gave_up[type_] = gave_up.get(type_, 0) + 1
        notes.extend(RedactionWarning(MATCH_LIMIT, t, n) for t, n in sorted(gave_up.items()))
        aliases = {**prev_aliases, **new_aliases}
        return Redaction(
            text=redacted,
            key=_ReadOnlyDict(new_key),
            aliases=_ReadOnlyDict({f: tuple(a) for f, a in aliases.items()}),
            entities=tuple(entities),
            warnings=tuple(notes),
            languages=langs,
            limited_patterns=tuple(name for name, _ in limited),
        )

    def _replace(
        self,
        text: str,
        entities: Sequence[PatternMatch],
        key: dict[str, str],
        type_info: dict[str, dict[str, Any]],
        fallbacks: set[str],
        notes: list[RedactionWarning],
    ) -> tuple[str, dict[str, str], dict[str, list[str]], bool]:
        while True:
            _codes_beyond_labels(entities, key, type_info, notes)
            fakers = _CheckedFakers(self._fakers)
            try:
                return _core.replace(
                    text,
                    entities,
                    salt=self._salt,
                    key=key or None,
                    type_info=type_info,
                    keep_whitelist=self._whitelist,
                    custom_fakers=fakers.wrapped or None,
                )
            except ValueError as exc:
                fakers.raise_error()
                if not isinstance(exc, _core.UniqueFakeError):
                    raise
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
                notes.append(RedactionWarning(REALISTIC_FALLBACK, type_, _distinct(entities, type_, key)))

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


# A category label numbers at most this many values: the label, ①..⑳, then (21)..(9999).
_LABEL_FORMS: Final = 10000


def _codes_beyond_labels(
    entities: Sequence[PatternMatch], key: Mapping[str, str], type_info: dict[str, dict[str, Any]],
    notes: list[RedactionWarning],
) -> None:
    """Types whose category label cannot number all their values get pseudonym codes instead."""
    earlier = set(key.values())
    by_label: dict[str, set[str]] = {}
    for e in entities:
        info = type_info[e.type]
        if info["strategy"] == "category" and e.text not in earlier:
            by_label.setdefault(info.get("label", info["default_category_label"]), set()).add(e.text)
    for label, values in by_label.items():
        if len(values) + sum(1 for r in key if r.startswith(label)) < _LABEL_FORMS:
            continue
        for type_, info in type_info.items():
            if info["strategy"] == "category" and info.get("label", info["default_category_label"]) == label:
                info["strategy"] = info["default_strategy"] = "pseudonym"
                notes.append(RedactionWarning(LABEL_EXHAUSTED, type_, _distinct(entities, type_, key)))


def _pattern_name(source: str, index: int, type_: str) -> str:
    # Built-in entries by table and type; the caller's by their place in `patterns`.
    return f"patterns[{index}] ({type_})" if source == "pattern" else f"{source}:{type_}"


def _rebuild_redactor(config: dict[str, Any]) -> Redactor:
    return Redactor(**config)


@lru_cache(maxsize=None)
def _deny_label(type_: str) -> str:
    """A denied term's label: its type's first table label when the tables know it."""
    for t in _builtin_types():
        if t.name == type_ and t.labels:
            return t.labels[0][1]
    return _fallback_label(type_)


def _cut_deleted(
    text: str, entities: Sequence[PatternMatch], type_info: Mapping[str, Mapping[str, Any]]
) -> tuple[str, list[PatternMatch]]:
    """The text without the values of types removed with replacement "", and the other entities moved to it."""
    deleted = {t for t, i in type_info.items() if i["strategy"] == "remove" and i.get("replacement") == ""}
    if not deleted:
        return text, list(entities)
    pieces: list[str] = []
    kept: list[PatternMatch] = []
    pos = cut = 0
    for e in sorted(entities, key=lambda m: m.start):
        if e.type in deleted:
            pieces.append(text[pos : e.start])
            pos = e.end
            cut += e.end - e.start
        else:
            kept.append(PatternMatch(e.text, e.type, e.start - cut, e.end - cut, e.confidence, e.layer))
    pieces.append(text[pos:])
    return "".join(pieces), kept


class _CheckedFakers:
    """The custom fakers of one replace call, checked, keeping the first error they raised.

    The core reports a faker's failure as a ValueError text; the caller gets the faker's own
    exception back instead (or ours, naming the type, for a result of the wrong shape).
    """

    def __init__(self, fakers: Mapping[str, Faker]) -> None:
        self.error: BaseException | None = None
        self.wrapped = {type_: self._wrap(type_, faker) for type_, faker in fakers.items()}

    def _wrap(self, type_: str, faker: Faker) -> Faker:
        def call(value: str, rng: _core.ShakeRng) -> tuple[str, Sequence[str]]:
            try:
                result = faker(value, rng)
            except BaseException as exc:
                note = getattr(exc, "add_note", None)
                if note is not None:
                    note(f"raised by the custom faker for type {type_!r}")
                self.error = exc
                raise
            problem = _faker_result_problem(type_, result)
            if problem is not None:
                self.error = problem
                raise problem
            return result

        return call

    def raise_error(self) -> None:
        if self.error is not None:
            error, self.error = self.error, None
            error.__suppress_context__ = True  # the core's ValueError only repeats it
            raise error


def _faker_result_problem(type_: str, result: object) -> Exception | None:
    shape = (
        isinstance(result, tuple)
        and len(result) == 2
        and isinstance(result[0], str)
        and isinstance(result[1], Sequence)
        and not isinstance(result[1], str)
        and all(isinstance(a, str) for a in result[1])
    )
    if not shape:
        got = type(result).__name__ if not isinstance(result, tuple) else f"a tuple of {len(result)}"
        return TypeError(
            f"the custom faker for type {type_!r} must return (fake, aliases), a str and a list of str; "
            f"it returned {got}"
        )
    if not result[0]:  # type: ignore[index]
        return ValueError(
            f"the custom faker for type {type_!r} returned an empty fake, which would delete the value; "
            "return a non-empty string (strategy 'remove' with replacement '' deletes values on purpose)"
        )
    return None


def _distinct(entities: Sequence[PatternMatch], type_: str, prev_key: Mapping[str, str]) -> int:
    """Distinct values of one type that this call decides (values of earlier turns keep theirs)."""
    earlier = set(prev_key.values())
    return len({e.text for e in entities if e.type == type_ and e.text not in earlier})


def _uses_generated_label(
    type_: str, info: Mapping[str, Any], origins: Mapping[PatternMatch, _Origin], entities: Sequence[PatternMatch]
) -> bool:
    """True when a type is labelled only by the name-made fallback: no table or pattern knows it."""
    if info["strategy"] != "category" or "label" in info:
        return False
    origin = next(origins[e] for e in entities if e.type == type_)
    return origin.source == "detector" and info["default_category_label"] == _fallback_label(type_)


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
