"""Allow and deny lists: values that are never replaced, terms that always are."""

from __future__ import annotations

import re
from collections.abc import Iterable, Mapping, Sequence
from functools import lru_cache
from typing import Any, Final, Union

from . import _core
from ._core import PatternMatch
from ._types import DENY_TYPE

# re flags that mean the same in the core's engine, as inline flags; re.UNICODE is its default.
_INLINE_FLAGS: Final = ((re.IGNORECASE, "i"), (re.MULTILINE, "m"), (re.DOTALL, "s"), (re.VERBOSE, "x"))
_ALLOWED_FLAGS: Final = re.IGNORECASE | re.MULTILINE | re.DOTALL | re.VERBOSE | re.UNICODE

Term = Union[str, "re.Pattern[str]"]


def _term_list(terms: Sequence[str], types: Sequence[str]) -> Any:
    from . import _engine  # the native matcher: one pass over the text whatever the number of terms

    return _engine.TermList(list(terms), list(types))


class PatternSource(str):
    """A regular expression written for the core's engine (as a config file gives it), not an exact term."""

    __slots__ = ()


def _pattern_source(pattern: re.Pattern[str], where: str) -> str:
    if not isinstance(pattern.pattern, str):
        raise TypeError(f"{where} is a bytes pattern; compile it from a str")
    extra = pattern.flags & ~_ALLOWED_FLAGS
    if extra:
        raise ValueError(
            f"{where} uses flags {re.RegexFlag(extra)!r} that have no counterpart here; "
            "use only re.IGNORECASE, re.MULTILINE, re.DOTALL or re.VERBOSE"
        )
    inline = "".join(letter for flag, letter in _INLINE_FLAGS if pattern.flags & flag)
    return f"(?{inline}){pattern.pattern}" if inline else pattern.pattern


def _check_pattern(source: str, where: str) -> None:
    try:
        _core.match_patterns("probe", [{"type": "probe", "pattern": source}])
    except ValueError as exc:
        raise ValueError(f"{where}: {exc} (patterns run on PCRE2; most re syntax carries over)") from None


def _read_terms(values: object, where: str) -> tuple[list[str], list[str]]:
    """Exact strings and pattern sources of one list of terms."""
    if isinstance(values, (str, bytes)) or not isinstance(values, Iterable):
        raise TypeError(
            f"{where} must be a list of strings or compiled patterns, not {'a single ' if isinstance(values, str) else ''}"
            f"{type(values).__name__}"
        )
    exact: list[str] = []
    sources: list[str] = []
    for i, value in enumerate(values):
        item = f"{where}[{i}]"
        if isinstance(value, str) and not isinstance(value, PatternSource):
            if not value:
                raise ValueError(f"{item} is empty; an empty term would match everywhere")
            exact.append(value)
        elif isinstance(value, (re.Pattern, PatternSource)):
            source = str(value) if isinstance(value, PatternSource) else _pattern_source(value, item)
            _check_pattern(source, item)
            sources.append(source)
        else:
            raise TypeError(f"{item} must be a str or a compiled pattern (re.compile), not {type(value).__name__}")
    return exact, sources


def _check_type_name(type_: object, where: str) -> str:
    if not isinstance(type_, str) or not re.fullmatch(r"[a-z][a-z0-9_]*", type_):
        raise ValueError(f"{where}: entity type {type_!r} must be a snake_case name such as 'project_code'")
    return type_


class AllowList:
    """Values that are never replaced: entities lying inside a stretch of text that an allowed
    string or pattern covers are dropped before replacement."""

    __slots__ = ("values", "patterns", "_built")

    def __init__(self, allow: Iterable[Term] | None) -> None:
        exact, sources = _read_terms(allow, "allow") if allow is not None else ([], [])
        self._set(frozenset(exact), tuple({"type": "allow", "pattern": s} for s in sources))

    def __bool__(self) -> bool:
        return bool(self.values or self.patterns)

    def __reduce__(self) -> tuple[Any, ...]:
        # The native matcher does not pickle; it is rebuilt from the terms.
        return (_rebuild, (type(self), {"values": self.values, "patterns": self.patterns}))

    def _set(self, values: frozenset[str], patterns: tuple[dict[str, str], ...]) -> None:
        self.values, self.patterns = values, patterns
        self._built: Any = None

    @property
    def _matcher(self) -> Any:
        # Built on first use: the engine holds its own, so a Redactor builds this one only when asked.
        if self._built is None and self.values:
            self._built = _term_list(sorted(self.values), ["allow"] * len(self.values))
        return self._built

    def __len__(self) -> int:
        return len(self.values) + len(self.patterns)

    def filter(self, text: str, entities: Sequence[PatternMatch]) -> list[PatternMatch]:
        if not self or not entities:
            return list(entities)
        from . import _engine

        spans: list[PatternMatch] = self._matcher.find(text) if self._matcher is not None else []
        if self.patterns:
            spans.extend(_core.match_patterns(text, list(self.patterns)))
        return _engine.drop_allowed(entities, spans, self.values)


class DenyList:
    """Terms that are always replaced, each as its own type ("custom" unless the caller names one)."""

    __slots__ = ("terms", "term_types", "types", "patterns", "_built")

    def __init__(self, deny: Iterable[Term] | Mapping[str, Iterable[Term]] | None) -> None:
        self._set(*read_deny(deny))

    def _set(self, type_of: Mapping[str, str], types: frozenset[str], patterns: tuple[dict[str, str], ...]) -> None:
        self.terms = tuple(type_of)
        self.term_types = tuple(type_of.values())
        self.types = types
        self.patterns = patterns
        self._built: Any = None

    @property
    def _matcher(self) -> Any:
        if self._built is None and self.terms:
            self._built = _term_list(self.terms, self.term_types)
        return self._built

    def __bool__(self) -> bool:
        return bool(self.terms or self.patterns)

    def __reduce__(self) -> tuple[Any, ...]:
        type_of = dict(zip(self.terms, self.term_types))
        return (_rebuild, (type(self), {"type_of": type_of, "types": self.types, "patterns": self.patterns}))

    def __len__(self) -> int:
        return len(self.terms) + len(self.patterns)

    def find(self, text: str) -> list[PatternMatch]:
        """The denied terms in text, without overlaps, in text order."""
        found: list[PatternMatch] = self._matcher.find(text) if self._matcher is not None else []
        if self.patterns:
            found.extend(m for m in _core.match_patterns(text, list(self.patterns)) if m.start < m.end)
            found.sort(key=lambda m: m.start)
            found = _core.merge_entities(found)
        return found


def read_deny(
    deny: Iterable[Term] | Mapping[str, Iterable[Term]] | None,
) -> tuple[dict[str, str], frozenset[str], tuple[dict[str, str], ...]]:
    """Checks a deny argument: term -> type, the types named, and the pattern dicts."""
    groups: list[tuple[str, object, str]]
    if deny is None:
        groups = []
    elif isinstance(deny, Mapping):
        groups = [(_check_type_name(t, "deny"), v, f"deny[{t!r}]") for t, v in deny.items()]
    else:
        groups = [(DENY_TYPE, deny, "deny")]
    type_of: dict[str, str] = {}
    patterns: list[dict[str, str]] = []
    for type_, values, where in groups:
        exact, sources = _read_terms(values, where)
        for term in exact:
            if type_of.setdefault(term, type_) != type_:
                raise ValueError(
                    f"{where}: a term is listed under both {type_of[term]!r} and {type_!r}; keep it under one type"
                )
        patterns.extend({"type": type_, "pattern": s} for s in sources)
    return type_of, frozenset(t for t, _, _ in groups), tuple(patterns)


def read_allow(allow: Iterable[Term] | None) -> None:
    """Checks an allow argument without building its matcher."""
    if allow is not None:
        _read_terms(allow, "allow")


@lru_cache(maxsize=None)
def deny_label(type_: str) -> str:
    """A denied term's label: its type's first table label when the tables know it."""
    from ._options import _fallback_label
    from ._types import _builtin_types

    for t in _builtin_types():
        if t.name == type_ and t.labels:
            return t.labels[0][1]
    return _fallback_label(type_)


def _rebuild(cls: type, parts: dict[str, Any]) -> Any:
    obj = cls.__new__(cls)
    obj._set(**parts)
    return obj


def merge_denied(entities: Sequence[PatternMatch], denied: Sequence[PatternMatch], text: str) -> list[PatternMatch]:
    """Entities and denied terms without overlaps, so that every denied term is replaced.

    A run of overlapping spans that holds a denied term becomes one entity of the
    term's type covering the run, unless one other entity alone covers the whole run
    and no denied term does: the term is then replaced as part of that entity.
    """
    if not denied:
        return list(entities)
    from . import _engine

    return _engine.merge_denied(text, entities, denied)
