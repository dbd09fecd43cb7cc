"""The result of one redaction, which restores and checks model answers."""

from __future__ import annotations

from collections.abc import AsyncIterable, AsyncIterator, Iterable, Iterator, Mapping, Sequence
from dataclasses import dataclass, field
from functools import cached_property
from typing import Any

from ._check import AnswerWarning, RestoreReport, _report, _warnings
from ._core import PatternMatch
from ._errors import _reraise_internal, _reraise_internal_astream, _reraise_internal_stream
from ._keyfile import _key_data, _plain_aliases, _ReadOnlyDict
from ._options import _check_str
from ._restoring import _arestore_stream, _Restorers, _restore_stream
from ._sent import SentLog
from ._warnings import RedactionWarning


@dataclass(frozen=True, repr=False, eq=False)
class Redaction:
    """The result of one `Redactor.redact` call.

    text: the redacted text, safe to send; key: replacement -> original (it
    holds the personal data: keep it as secret as the original text);
    aliases: other written forms of realistic fakes; entities: what was
    found, as offsets into the original text; warnings: RedactionWarning notes
    about the call (kind, entity type, count; never a value);
    languages: the language tables that ran; limited_patterns: the patterns
    whose matching ran out of steps at some start position (a hostile or
    runaway pattern), so that a value there may have been left in place.
    """

    text: str
    key: Mapping[str, str]
    aliases: Mapping[str, tuple[str, ...]]
    entities: Sequence[PatternMatch]  # a tuple, or Entities held natively (equal to the tuple)
    warnings: tuple[RedactionWarning, ...]
    languages: tuple[str, ...]
    limited_patterns: tuple[str, ...] = ()
    # A conversation's turns up to this one, summarised; None: this text alone.
    _sent: SentLog | None = field(default=None, compare=False)

    @cached_property
    def _restorers(self) -> _Restorers:
        return _Restorers(self.key, self.aliases, self._sent if self._sent is not None else [self.text])

    @_reraise_internal
    def restore(self, answer: str, display_marker: str | None = None) -> str:
        """Put the originals back into a model's answer (or into `text`), in
        whatever form the answer writes the replacements (regrouped digits,
        full-width digits, e-mails in capitals)."""
        _check_str(answer, "answer")
        return self._restorers.get(display_marker).restore(answer)

    @_reraise_internal
    def restore_report(self, answer: str, display_marker: str | None = None) -> RestoreReport:
        """Restore an answer and say which fakes and reserved-range values are left in it."""
        _check_str(answer, "answer")
        return _report(self._restorers.get(display_marker).report(answer))

    @_reraise_internal_stream
    def restore_stream(self, chunks: Iterable[str], display_marker: str | None = None) -> Iterator[str]:
        """Restore a streamed answer chunk by chunk; joined, the output equals `restore` of the whole."""
        return _restore_stream(self._restorers.get(display_marker), chunks)

    @_reraise_internal_astream
    def arestore_stream(
        self, chunks: AsyncIterable[str], display_marker: str | None = None
    ) -> AsyncIterator[str]:
        """`restore_stream` for an async iterable of chunks."""
        return _arestore_stream(self._restorers.get(display_marker), chunks)

    @_reraise_internal
    def check(self, answer: str) -> list[AnswerWarning]:
        """Warnings about a model's answer to `text`; [] means nothing is amiss.

        The Redaction of a Conversation turn checks against every turn up to
        this one. Otherwise replacements of an earlier key passed in that
        this text does not hold count as sent.
        """
        _check_str(answer, "answer")
        return _warnings(self._restorers.get().check(None, answer))

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready data from which a Conversation can resume. It holds the originals."""
        log = self._sent
        if log is None:
            log = SentLog()
            log.add(self.text, len(self.key))
        log.summarise(self.key, _plain_aliases(self.aliases))
        return _key_data(self.key, self.aliases, log.to_data())

    def _fields(self) -> tuple[Any, ...]:
        return (self.text, dict(self.key), dict(self.aliases), self.entities, self.warnings, self.languages)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Redaction):
            return NotImplemented
        return self._fields() == other._fields()

    def __hash__(self) -> int:
        return hash((self.text, self.entities))

    def __reduce__(self) -> tuple[Any, ...]:
        # Plain dicts in the pickle; the read-only views come back on loading.
        return (_rebuild_redaction, (*self._fields(), self._sent, self.limited_patterns))

    def __repr__(self) -> str:
        # The key and entities hold personal data: a repr must not leak them into logs.
        return (
            f"Redaction(text={self.text!r}, entities={len(self.entities)}, "
            f"replacements={len(self.key)}, warnings={list(self.warnings)!r})"
        )


class _TurnCopy:
    """`key` or `aliases` of a conversation's turn: the read-only copy is made on first
    use from the conversation's updates up to the turn (pairs it only ever appends to,
    so the first n replay the mapping as it stood), and a turn costs nothing in the
    size of the whole key. Other Redactions hold theirs in their __dict__, which wins."""

    def __init__(self, name: str) -> None:
        self._name = name
        self._updates = f"_{name}_updates"

    def __get__(self, obj: Redaction | None, owner: type | None = None) -> Any:
        if obj is None:
            return self
        fields = obj.__dict__
        made = fields.get(self._name)
        if made is not None:
            return made  # another thread made it between the lookup and here
        updates, n = fields[self._updates]
        made = fields.setdefault(self._name, _ReadOnlyDict(updates[:n]))
        fields.pop(self._updates, None)
        return made


Redaction.key = _TurnCopy("key")  # type: ignore[assignment]
Redaction.aliases = _TurnCopy("aliases")  # type: ignore[assignment]


def _turn_redaction(
    text: str,
    key_updates: tuple[list[tuple[str, str]], int],
    alias_updates: tuple[list[tuple[str, tuple[str, ...]]], int],
    entities: Sequence[PatternMatch],
    warnings: tuple[RedactionWarning, ...],
    languages: tuple[str, ...],
    sent: SentLog,
) -> Redaction:
    """A conversation turn's Redaction, its key and aliases copied only when first read."""
    redaction = object.__new__(Redaction)
    fields = redaction.__dict__
    fields["text"] = text
    fields["_key_updates"] = key_updates
    fields["_aliases_updates"] = alias_updates
    fields["entities"] = entities
    fields["warnings"] = warnings
    fields["languages"] = languages
    fields["limited_patterns"] = ()
    fields["_sent"] = sent
    return redaction


def _rebuild_redaction(
    text: str,
    key: dict[str, str],
    aliases: dict[str, tuple[str, ...]],
    entities: Sequence[PatternMatch],
    warnings: tuple[str, ...],
    languages: tuple[str, ...],
    sent: SentLog | None = None,
    limited_patterns: tuple[str, ...] = (),
) -> Redaction:
    return Redaction(
        text, _ReadOnlyDict(key), _ReadOnlyDict(aliases), entities, warnings, languages, limited_patterns, _sent=sent
    )
