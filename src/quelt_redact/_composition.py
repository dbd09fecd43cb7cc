"""The redaction composed from the module's single-purpose functions.

Every configuration runs as one native call of the engine; this composition
is the reference the tests hold the engine to.
"""

from __future__ import annotations

import secrets
import warnings
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from functools import lru_cache
from typing import TYPE_CHECKING, Any, Final, Union

from . import _core, _engine
from ._codes import consistent_key
from ._core import PatternMatch
from ._errors import SecurityWarning
from ._keyfile import _plain_aliases, _ReadOnlyDict, _restorable
from ._lists import deny_label as _deny_label
from ._lists import merge_denied
from ._options import (
    LANGUAGES,
    _detection_labels,
    _fallback_label,
    _table,
    _table_labels,
)
from ._redaction import Redaction
from ._redactor import _CheckedFakers, _read_key
from ._types import _builtin_types
from ._warnings import (
    KEEP_REFUSED,
    LABEL_FALLBACK,
    REALISTIC_FALLBACK,
    REPLACEMENT_IN_TEXT,
    RedactionWarning,
)

if TYPE_CHECKING:
    from ._core import _PatternRecord
    from ._redactor import KeyLike, Redactor

    _Records = Sequence[Union[dict[str, Any], _PatternRecord]]

_MAX_REDRAWS: Final = 8


@dataclass(frozen=True)
class _Origin:
    """Where a type's first entity came from: decides its default label and faker."""

    source: str  # a table key, "pattern" or "detector"
    label: str
    sample: str  # the first entity's text, for the script of a detector's entity


class Composition:
    """One Redactor's configuration run through the single-purpose functions."""

    def __init__(self, redactor: Redactor) -> None:
        self._r = redactor

    def __getattr__(self, name: str) -> Any:
        # The configuration is the Redactor's own.
        return getattr(self._r, name)

    def detect(self, text: str) -> list[PatternMatch]:
        return self._detect(text, self._r.languages_of(text))[0]

    def _detect(
        self, text: str, langs: tuple[str, ...]
    ) -> tuple[list[PatternMatch], dict[PatternMatch, _Origin]]:
        normalized, offset_map = _core.normalize_text(text)
        found: list[PatternMatch] = []
        origins: dict[PatternMatch, _Origin] = {}
        builtin = self._tables == "builtin"
        sources: list[tuple[str, _Records | None, Mapping[str, str]]] = [
            (key, _table(key), _table_labels(key)) if builtin else (key, None, _detection_labels(key))
            for key in ("shared", *langs)
        ]
        if self._patterns:
            sources.append(("pattern", self._patterns, self._pattern_labels))
        for source, records, labels in sources:
            matches = (_core.match_patterns(normalized, records) if records is not None
                       else _engine.scan_table(normalized, source))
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
            for entity in self._r._run_detector(detector, text):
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
        return entities, final_origins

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

    def redact(self, text: str, key: KeyLike | None = None) -> Redaction:
        """Find the personal data in `text` and replace it.

        `key` is the key of an earlier turn (a Redaction, a Conversation or a
        replacement -> original dict): values seen before keep their
        replacement. Returns a Redaction; a refused "keep" also raises a
        SecurityWarning through the warnings module.
        """
        prev_key, prev_aliases = _read_key(key)
        langs = self.languages_of(text)
        entities, origins = self._detect(text, langs)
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
            warnings.warn(note.message, SecurityWarning, stacklevel=3)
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
        notes: list[RedactionWarning],
    ) -> tuple[str, dict[str, str], dict[str, list[str]], bool]:
        while True:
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


