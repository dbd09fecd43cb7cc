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
from ._errors import KeyFileError, SecurityWarning, _reraise_internal
from ._keyfile import (
    KEY_FORMAT,
    KEY_VERSION,
    _key_data,
    _ReadOnlyDict,
    write_private_json,
)
from ._options import _check_str
from ._redaction import Redaction
from ._redactor import Redactor, _read_key
from ._restoring import _arestore_stream, _restore_stream, _Restorers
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
        self._redacted: list[str] = [_check_str(t, "a redacted turn") for t in redacted]
        self._lock = threading.Lock()
        self._restorers_now: _Restorers | None = None
        # The key indexed natively on the first turn: a turn then costs time for its own text only.
        self._session: _engine.KeySession | None = None

    def __repr__(self) -> str:
        # Counts only: the key holds the originals.
        with self._lock:
            return (
                f"Conversation(turns={len(self._redacted)}, replacements={len(self._key)}, "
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
        """The redacted texts of all turns, as sent to the model."""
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
            self._aliases.update(new_aliases)
            self._redacted.append(redacted)
            self._restorers_now = None
            result = Redaction(
                text=redacted,
                key=_ReadOnlyDict(self._key),
                aliases=_ReadOnlyDict(self._aliases),
                entities=Entities(entities),
                warnings=tuple(RedactionWarning(kind, type_, count) for kind, type_, count in notes),
                languages=langs,
            )
        if refused:
            warnings.warn(result.warnings[-1].message, SecurityWarning, stacklevel=2)
        return self._redactor._with_limits(result, limited)

    def _restorers(self) -> _Restorers:
        # Called with the lock held; the key only changes in redact.
        if self._restorers_now is None:
            self._restorers_now = _Restorers(self._key, self._aliases, self._redacted)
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

    def restore_stream(self, chunks: Iterable[str], display_marker: str | None = None) -> Iterator[str]:
        """Restore a streamed answer chunk by chunk with the key as it is now."""
        with self._lock:
            restorer = self._restorers().get(display_marker)
        return _restore_stream(restorer, chunks)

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
            sent = "\n".join(self._redacted)
            # Without the sent turns (a bare key), "never sent" cannot be told.
            every_turn = bool(self._redacted)
        return _warnings(restorer.check(sent, answer, every_turn))

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready data (it holds the originals: store it like the original text)."""
        with self._lock:
            return _key_data(self._key, self._aliases, self._redacted)

    def __reduce__(self) -> tuple[Any, ...]:
        # The lock stays behind; the loaded copy gets its own.
        return (_rebuild_conversation, self._snapshot())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Conversation):
            return NotImplemented
        return other is self or self._snapshot() == other._snapshot()

    def _snapshot(self) -> tuple[Any, ...]:
        # One lock at a time: two threads comparing in opposite order cannot deadlock.
        with self._lock:
            return (self._redactor, dict(self._key), dict(self._aliases), list(self._redacted))

    # Equal by content and mutable: unhashable, as a list is.
    __hash__ = None  # type: ignore[assignment]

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
    redactor: Redactor, key: dict[str, str], aliases: dict[str, tuple[str, ...]], redacted: list[str]
) -> Conversation:
    return Conversation(redactor, key=key, aliases=aliases, redacted=redacted)
