"""The Python composition of the redaction pipeline, kept as a test-only reference.

It chains the module's single-purpose functions the way the package did before
the whole redaction became one native call; the engine must agree with it
(tests/test_engine_differential.py).
"""

from __future__ import annotations

import secrets
import warnings
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from typing import Any, Final

from quelt_redact import Redaction, Redactor, SecurityWarning, _core
from quelt_redact._core import PatternMatch
from quelt_redact._keyfile import _plain_aliases, _ReadOnlyDict, _restorable
from quelt_redact._options import (
    LANGUAGES,
    Detector,
    _check_str,
    _fallback_label,
    _table,
    _table_labels,
)
from quelt_redact._redactor import KeyLike, _read_key, _span_error

_MAX_REDRAWS: Final = 8


@dataclass(frozen=True)
class _Origin:
    source: str
    label: str
    sample: str


class ReferenceRedactor:
    """Runs a Redactor's configuration through the single-purpose functions."""

    def __init__(self, redactor: Redactor) -> None:
        for name in Redactor.__slots__:
            if name != "_engine":
                setattr(self, name, getattr(redactor, name))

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
        sources: list[tuple[str, Any, Mapping[str, str]]] = [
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


