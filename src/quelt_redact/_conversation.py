"""A chat's redactions under one key that grows turn by turn."""

from __future__ import annotations

import json
import os
import threading
import warnings
from collections.abc import (
    AsyncIterable,
    AsyncIterator,
    Iterable,
    Iterator,
    Mapping,
    Sequence,
)
from typing import Any

from . import _engine
from ._check import AnswerWarning, RestoreReport, _report, _warnings
from ._entities import Entities
from ._errors import (
    KeyFileError,
    SecurityWarning,
    _reraise_internal,
    _reraise_internal_astream,
    _reraise_internal_stream,
)
from ._keyfile import (
    KEY_FORMAT,
    KEY_VERSIONS,
    _key_data,
    _plain_aliases,
    _ReadOnlyDict,
    write_private_json,
)
from ._options import _check_str
from ._redaction import Redaction, _turn_redaction
from ._redactor import Redactor, _read_key
from ._restoring import _arestore_stream, _restore_stream, _Restorers
from ._sent import SentLog
from ._warnings import RedactionWarning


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
            raise TypeError(
                f"redactor must be a Redactor, not {type(self._redactor).__name__}; "
                "pass Redactor(...) or leave it out for the defaults"
            )
        self._key: dict[str, str] = dict(_read_key(key)[0])
        self._aliases: dict[str, tuple[str, ...]] = {
            _check_str(f, "an aliases key"): tuple(_check_str(a, "an alias") for a in forms)
            for f, forms in (aliases or {}).items()
        }
        # Every update of the key and aliases, in order, for the turns' Redactions to copy from.
        self._key_updates: list[tuple[str, str]] = list(self._key.items())
        self._alias_updates: list[tuple[str, tuple[str, ...]]] = list(self._aliases.items())
        self._redacted: list[str] = [_check_str(t, "a redacted turn") for t in redacted]
        # What was sent, summarised: a bare key came from turns nobody can tell of.
        self._log = SentLog(unknown=0 if self._redacted else len(self._key))
        for turn in self._redacted:
            self._log.add(turn, len(self._key))
        self._lock = threading.Lock()
        self._restorers_now: _Restorers | None = None
        # The key indexed natively on the first turn: a turn then costs time for its own text only.
        self._session: _engine.KeySession | None = None

    def __repr__(self) -> str:
        # Counts only: the key holds the originals.
        with self._lock:
            return (
                f"Conversation(turns={self._log.count}, replacements={len(self._key)}, "
                f"redactor={self._redactor!r})"
            )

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
        """The redacted texts, as sent to the model, of the turns this object holds
        the texts of: those given to it and those it redacted. A key file keeps a
        summary of what was sent, not the texts, so a loaded conversation starts
        with none."""
        return tuple(self._redacted)

    @_reraise_internal
    def redact(self, text: str) -> Redaction:
        """Redact the next message; the returned Redaction's key covers all turns so far."""
        with self._lock:
            if self._session is None:
                self._session = _engine.KeySession(self._key)
            out = self._redactor._redact_turn(text, self._session)
            redacted, new_key, new_aliases, entities, notes, langs, refused, limited = out
            self._key.update(new_key)
            self._key_updates.extend(new_key.items())
            self._aliases.update(new_aliases)
            self._alias_updates.extend(new_aliases.items())
            self._redacted.append(redacted)
            self._log.add(redacted, len(self._key))
            self._restorers_now = None
            result = _turn_redaction(
                redacted,
                (self._key_updates, len(self._key_updates)),
                (self._alias_updates, len(self._alias_updates)),
                Entities(entities),
                tuple(RedactionWarning(kind, type_, count) for kind, type_, count in notes) if notes else (),
                langs,
                self._log.snapshot(),
            )
        if refused:
            warnings.warn(result.warnings[-1].message, SecurityWarning, stacklevel=2)
        return self._redactor._with_limits(result, limited)

    def _restorers(self) -> _Restorers:
        # Called with the lock held; the key only changes in redact.
        if self._restorers_now is None:
            self._restorers_now = _Restorers(self._key, self._aliases, self._log)
        return self._restorers_now

    def _restorer(self, display_marker: str | None = None) -> Any:
        """The compiled key as it is now (for streaming callers of this package)."""
        with self._lock:
            return self._restorers().get(display_marker)

    @_reraise_internal
    def restore(self, answer: str, display_marker: str | None = None) -> str:
        """Put the originals of every turn back into an answer, in whatever form it writes them."""
        _check_str(answer, "answer")
        with self._lock:
            restorer = self._restorers().get(display_marker)
        return restorer.restore(answer)

    @_reraise_internal
    def restore_report(self, answer: str, display_marker: str | None = None) -> RestoreReport:
        """Restore an answer and say which fakes and reserved-range values are left in it."""
        _check_str(answer, "answer")
        with self._lock:
            restorer = self._restorers().get(display_marker)
        return _report(restorer.report(answer))

    @_reraise_internal_stream
    def restore_stream(self, chunks: Iterable[str], display_marker: str | None = None) -> Iterator[str]:
        """Restore a streamed answer chunk by chunk with the key as it is now."""
        with self._lock:
            restorer = self._restorers().get(display_marker)
        return _restore_stream(restorer, chunks)

    @_reraise_internal_astream
    def arestore_stream(
        self, chunks: AsyncIterable[str], display_marker: str | None = None
    ) -> AsyncIterator[str]:
        """`restore_stream` for an async iterable of chunks."""
        with self._lock:
            restorer = self._restorers().get(display_marker)
        return _arestore_stream(restorer, chunks)

    @_reraise_internal
    def check(self, answer: str) -> list[AnswerWarning]:
        """Warnings about the answer, measured against everything sent so far; [] means none."""
        _check_str(answer, "answer")
        with self._lock:
            restorer = self._restorers().get()
        # The record of the turns says what was sent: a bare key's replacements count as sent.
        return _warnings(restorer.check(None, answer))

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready data (it holds the originals: store it like the original text).

        What was sent is kept as a summary (per replacement how often it was
        sent and how it was placed), not as the redacted texts."""
        with self._lock:
            return _key_data(self._key, self._aliases, self._sent_data())

    def _sent_data(self) -> dict[str, Any] | None:
        # Called with the lock held.
        if self._log.count == 0 and self._log.unknown == len(self._key):
            return None  # a bare key: nothing is known of what was sent
        self._log.summarise(self._key, _plain_aliases(self._aliases))
        return self._log.to_data()

    def __reduce__(self) -> tuple[Any, ...]:
        # The lock stays behind; the loaded copy gets its own.
        with self._lock:
            state = (self._redactor, dict(self._key), dict(self._aliases), list(self._redacted), self._log.snapshot())
        return (_rebuild_conversation, state)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Conversation):
            return NotImplemented
        return other is self or self._snapshot() == other._snapshot()

    def _snapshot(self) -> tuple[Any, ...]:
        # One lock at a time: two threads comparing in opposite order cannot deadlock.
        with self._lock:
            self._log.summarise(self._key, _plain_aliases(self._aliases))  # a log compares by what was sent
            return (self._redactor, dict(self._key), dict(self._aliases), list(self._redacted), self._log.snapshot())

    # Equal by content and mutable: unhashable, as a list is.
    __hash__ = None  # type: ignore[assignment]

    @classmethod
    def from_dict(cls, data: object, redactor: Redactor | None = None) -> Conversation:
        """Resume from `to_dict()` (or `Redaction.to_dict()`) data; raises KeyFileError."""
        if not isinstance(data, Mapping) or data.get("format") != KEY_FORMAT:
            raise KeyFileError(f"not a {KEY_FORMAT} document (it has no \"format\": \"{KEY_FORMAT}\")")
        version = data.get("version")
        if version not in KEY_VERSIONS or type(version) is not int:
            raise KeyFileError(
                f"unsupported key version {version!r}; this release reads versions "
                + " and ".join(map(str, KEY_VERSIONS))
            )
        key, aliases = data.get("key"), data.get("aliases", {})
        # Version 1 kept the redacted texts themselves; later versions a summary of them.
        redacted = data.get("redacted", []) if version == 1 else []
        if not isinstance(key, Mapping) or not all(isinstance(k, str) and isinstance(v, str) for k, v in key.items()):
            raise KeyFileError('"key" must be an object of replacement strings to original strings')
        if not isinstance(aliases, Mapping) or not all(
            isinstance(f, str) and isinstance(a, list) and all(isinstance(x, str) for x in a)
            for f, a in aliases.items()
        ):
            raise KeyFileError('"aliases" must be an object of strings to lists of strings')
        if not isinstance(redacted, list) or not all(isinstance(t, str) for t in redacted):
            raise KeyFileError('"redacted" must be a list of strings')
        conversation = cls(redactor, key=key, aliases=aliases, redacted=redacted)
        if version > 1 and "sent" in data:
            conversation._log = SentLog.from_data(data["sent"], len(key))
        return conversation

    def save(self, path: str | os.PathLike[str], *, overwrite: bool = False) -> None:
        """Write `to_dict()` as JSON, atomically and readable by the owner only.

        An existing file is replaced only with overwrite=True (FileExistsError otherwise).
        """
        write_private_json(path, self.to_dict(), overwrite=overwrite)

    @classmethod
    def load(cls, path: str | os.PathLike[str], redactor: Redactor | None = None) -> Conversation:
        """Resume a conversation saved with `save` (or a CLI key file)."""
        with open(path, encoding="utf-8") as f:
            try:
                data = json.load(f)
            except ValueError as exc:
                raise KeyFileError(f"{os.fspath(path)} is not valid JSON: {exc}") from None
        return cls.from_dict(data, redactor)


def _rebuild_conversation(
    redactor: Redactor,
    key: dict[str, str],
    aliases: dict[str, tuple[str, ...]],
    redacted: list[str],
    log: SentLog | None = None,
) -> Conversation:
    conversation = Conversation(redactor, key=key, aliases=aliases, redacted=redacted)
    if log is not None:
        conversation._log = log
    return conversation
