"""The Redactor: one fixed configuration that finds and replaces personal data."""

from __future__ import annotations

import dataclasses
import math
import os
import warnings
from collections.abc import Iterable, Mapping, Sequence
from types import MappingProxyType
from typing import TYPE_CHECKING, Any, Final, Union

from . import _core, _engine
from ._core import PatternMatch
from ._entities import Entities
from ._errors import SecurityWarning, _reraise_internal
from ._keyfile import _ReadOnlyDict
from ._lists import AllowList, DenyList, PatternSource, Term
from ._lists import deny_label as _deny_label
from ._options import (
    _ZH_SELF_PRONOUNS,
    TABLE_SETS,
    Detector,
    Faker,
    _check_str,
    _declared_types,
    _fallback_label,
    _read_languages,
    _read_pattern,
    _read_strategy,
    _resolve_salt,
)
from ._redaction import Redaction
from ._types import builtin_type_names, unknown_name_error
from ._warnings import (
    MATCH_LIMIT,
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
        "_engine",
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
    _engine: _engine.Engine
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
        set_(self, "_engine", self._compile())

    def _compile(self) -> _engine.Engine:
        """The native engine of this configuration: tables, strategies and salt compiled once."""
        types = {*self._strategies, *self._pattern_labels, *self._fakers}
        return _engine.Engine(
            {
                "languages": self._languages,
                "tables": self._tables,
                "self_reference": self._self_reference,
                "strategies": {t: dict(i) for t, i in self._strategies.items()},
                "salt": self._salt,
                "min_confidence": self._min_confidence,
                "keep_whitelist": self._whitelist,
                "patterns": list(self._patterns),
                "pattern_labels": dict(self._pattern_labels),
                "custom_faker_types": list(self._fakers),
                "upper_names": _upper_names(types) or {},
                "allow_values": sorted(self._allow.values),
                "allow_patterns": list(self._allow.patterns),
                "deny_terms": list(self._deny.terms),
                "deny_types": list(self._deny.term_types),
                "deny_patterns": list(self._deny.patterns),
                "deny_labels": {t: _deny_label(t) for t in self._deny.types},
            }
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
            "tables": self._tables,
            "self_reference": self._self_reference,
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
        _check_str(text, "text")
        return self._engine.languages_of(text)

    @_reraise_internal
    def detect(self, text: str) -> list[PatternMatch]:
        """The entities that `redact` would replace, as offsets into `text`."""
        _check_str(text, "text")
        return self._engine.detect(text, detected=self._detected(text))

    def _detected(self, text: str) -> list[PatternMatch] | None:
        if not self._detectors:
            return None
        found: list[PatternMatch] = []
        for detector in self._detectors:
            found.extend(self._run_detector(detector, text))
        return found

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

    @_reraise_internal
    def redact(self, text: str, key: KeyLike | None = None) -> Redaction:
        """Find the personal data in `text` and replace it.

        `key` is the key of an earlier turn (a Redaction, a Conversation or a
        replacement -> original dict): values seen before keep their
        replacement. Returns a Redaction; a refused "keep" also raises a
        SecurityWarning through the warnings module.
        """
        if not isinstance(text, str):
            _check_str(text, "text")
        if key is None and not self._detectors and not self._fakers:
            # Nothing to hand the engine but the text: the short way, for many short messages.
            try:
                result = self._engine.redact(text)
            except ValueError as exc:
                exc.__suppress_context__ = True  # as _run_engine does
                raise
            redaction = _fresh_redaction(result)
        else:
            prev_key, prev_aliases = _read_key(key)
            result = self._run_engine(text, key=_plain_key(prev_key) if prev_key else None)
            redaction = _redaction(result, prev_key, prev_aliases)
        if result[6]:
            warnings.warn(redaction.warnings[-1].message, SecurityWarning, stacklevel=2)
        return self._with_limits(redaction, result[7]) if result[7] else redaction

    def _with_limits(self, redaction: Redaction, limited: Sequence[int]) -> Redaction:
        """The Redaction naming the caller's patterns (by index) that gave up somewhere in its text."""
        if not limited:
            return redaction
        names = tuple(f"patterns[{i}] ({self._patterns[i]['type']})" for i in limited)
        by_type: dict[str, int] = {}
        for i in limited:
            by_type[self._patterns[i]["type"]] = by_type.get(self._patterns[i]["type"], 0) + 1
        notes = tuple(RedactionWarning(MATCH_LIMIT, t, n) for t, n in sorted(by_type.items()))
        return dataclasses.replace(redaction, warnings=redaction.warnings + notes, limited_patterns=names)

    def _run_engine(self, text: str, **where: Any) -> tuple[Any, ...]:
        """One native redaction; a custom faker's own exception comes back as itself."""
        detected = self._detected(text)
        fakers = _CheckedFakers(self._fakers) if self._fakers else None
        try:
            return self._engine.redact(
                text,
                detected=detected,
                upper_names=_upper_names(m.type for m in detected) if detected else None,
                fakers=fakers.wrapped if fakers is not None else None,
                **where,
            )
        except ValueError as exc:
            if fakers is not None:
                fakers.raise_error()
            exc.__suppress_context__ = True  # the core's message names no value; nothing chained may
            raise

    def _redact_turn(self, text: str, session: _engine.KeySession) -> tuple[Any, ...]:
        """One turn of a Conversation: the engine extends the session's key in place."""
        _check_str(text, "text")
        return self._run_engine(text, session=session)

    @_reraise_internal
    def redact_many(self, texts: Iterable[str], *, threads: int | None = None) -> list[Redaction]:
        """Redact each text on its own, on up to `threads` threads (default: one for each core
        this process may run on).

        Returns one Redaction per text, in the order of `texts`: the same
        results as `[redactor.redact(t) for t in texts]`.
        """
        texts = list(texts)
        for text in texts:
            _check_str(text, "a text")
        if threads is not None and (isinstance(threads, bool) or not isinstance(threads, int) or threads < 1):
            raise ValueError("threads must be a positive int, or None for one per core")
        if self._detectors or self._fakers:
            # Python callables: each text runs on its own, in order.
            return [self.redact(text) for text in texts]
        out = []
        for text, result in zip(texts, self._engine.redact_many(texts, threads=threads)):
            redaction = _fresh_redaction(result)
            if result[6]:
                warnings.warn(redaction.warnings[-1].message, SecurityWarning, stacklevel=2)
            out.append(self._with_limits(redaction, result[7]))
        return out


def _redaction(
    result: tuple[Any, ...], prev_key: Mapping[str, str], prev_aliases: Mapping[str, Sequence[str]]
) -> Redaction:
    redacted, new_key, new_aliases, entities, notes, langs = result[:6]
    if prev_key:
        key = dict(prev_key)
        key.update(new_key)
    else:
        key = new_key
    if prev_aliases:
        aliases = {f: tuple(a) for f, a in prev_aliases.items()}
        aliases.update(new_aliases)
    else:
        aliases = new_aliases
    return Redaction(
        text=redacted,
        key=_ReadOnlyDict(key),
        aliases=_ReadOnlyDict(aliases),
        entities=Entities(entities),
        warnings=tuple(RedactionWarning(kind, type_, count) for kind, type_, count in notes),
        languages=langs,
    )


def _fresh_redaction(result: tuple[Any, ...]) -> Redaction:
    """The Redaction of a text redacted with no earlier key: the one of _redaction, made
    without the frozen dataclass's per-field set-up, which a short message pays for."""
    redacted, new_key, new_aliases, entities, notes, langs, _, _ = result
    redaction = object.__new__(Redaction)
    fields = redaction.__dict__
    fields["text"] = redacted
    fields["key"] = _ReadOnlyDict(new_key)
    fields["aliases"] = _ReadOnlyDict(new_aliases)
    fields["entities"] = Entities(entities)
    fields["warnings"] = tuple(RedactionWarning(kind, type_, count) for kind, type_, count in notes) if notes else ()
    fields["languages"] = langs
    fields["limited_patterns"] = ()
    fields["_sent"] = None
    return redaction


def _plain_key(key: Mapping[str, str]) -> dict[str, str]:
    return key if type(key) is dict or type(key) is _ReadOnlyDict else dict(key)  # type: ignore[return-value]


def _upper_names(types: Iterable[str]) -> dict[str, str] | None:
    # The engine folds ASCII itself; other scripts take the interpreter's case rules.
    names = {t: t.upper() for t in set(types) if not t.isascii()}
    return names or None


def _rebuild_redactor(config: dict[str, Any]) -> Redactor:
    return Redactor(**config)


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
