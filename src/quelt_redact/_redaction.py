"""The result of one redaction, which restores and checks model answers."""

from __future__ import annotations

from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any

from . import _core
from ._core import PatternMatch
from ._errors import _reraise_internal
from ._keyfile import _key_data, _plain_aliases, _restorable
from ._options import _check_str


@dataclass(frozen=True, repr=False, eq=False)
class Redaction:
    """The result of one `Redactor.redact` call.

    text: the redacted text, safe to send; key: replacement -> original (it
    holds the personal data: keep it as secret as the original text);
    aliases: other written forms of realistic fakes; entities: what was
    found, as offsets into the original text; warnings: notes about the call;
    languages: the language tables that ran; limited_patterns: the patterns
    whose matching ran out of steps at some start position (a hostile or
    runaway pattern), so that a value there may have been left in place.
    """

    text: str
    key: Mapping[str, str]
    aliases: Mapping[str, tuple[str, ...]]
    entities: tuple[PatternMatch, ...]
    warnings: tuple[str, ...]
    languages: tuple[str, ...]
    limited_patterns: tuple[str, ...] = ()

    @_reraise_internal
    def restore(self, answer: str, display_marker: str | None = None) -> str:
        """Put the originals back into a model's answer (or into `text`)."""
        _check_str(answer, "answer")
        return _core.restore(answer, _restorable(self.key), _plain_aliases(self.aliases), display_marker)

    @_reraise_internal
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
