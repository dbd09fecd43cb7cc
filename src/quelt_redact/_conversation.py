"""A chat's redactions under one key that grows turn by turn."""

from __future__ import annotations

import json
import os
import threading
from collections.abc import Mapping, Sequence
from typing import Any

from . import _core
from ._errors import KeyFileError, _reraise_internal
from ._keyfile import (
    KEY_FORMAT,
    KEY_VERSION,
    _key_data,
    _plain_aliases,
    _ReadOnlyDict,
    _restorable,
    write_private_json,
)
from ._options import _check_str
from ._redaction import Redaction
from ._redactor import Redactor, _read_key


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
            raise TypeError("redactor must be a Redactor")
        self._key: dict[str, str] = dict(_read_key(key)[0])
        self._aliases: dict[str, tuple[str, ...]] = {
            _check_str(f, "an aliases key"): tuple(_check_str(a, "an alias") for a in forms)
            for f, forms in (aliases or {}).items()
        }
        self._redacted: list[str] = [_check_str(t, "a redacted turn") for t in redacted]
        self._lock = threading.Lock()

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
            result = self._redactor.redact(text, key=self)
            self._key = dict(result.key)
            self._aliases = dict(result.aliases)
            self._redacted.append(result.text)
            return result

    @_reraise_internal
    def restore(self, answer: str, display_marker: str | None = None) -> str:
        """Put the originals of every turn back into an answer."""
        _check_str(answer, "answer")
        with self._lock:
            return _core.restore(answer, _restorable(self._key), _plain_aliases(self._aliases), display_marker)

    @_reraise_internal
    def check(self, answer: str) -> list[str]:
        """Warnings about the answer, measured against everything sent so far."""
        _check_str(answer, "answer")
        with self._lock:
            return _core.check_restore_safety("\n".join(self._redacted), answer, dict(self._key))

    def to_dict(self) -> dict[str, Any]:
        """Plain JSON-ready data (it holds the originals: store it like the original text)."""
        with self._lock:
            return _key_data(self._key, self._aliases, self._redacted)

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

    def save(self, path: str | os.PathLike[str]) -> None:
        """Write `to_dict()` as JSON, atomically and readable by the owner only."""
        write_private_json(path, self.to_dict())

    @classmethod
    def load(cls, path: str | os.PathLike[str], redactor: Redactor | None = None) -> Conversation:
        """Resume a conversation saved with `save` (or a CLI key file)."""
        with open(path, encoding="utf-8") as f:
            try:
                data = json.load(f)
            except ValueError as exc:
                raise KeyFileError(f"{os.fspath(path)} is not valid JSON: {exc}") from None
        return cls.from_dict(data, redactor)
