"""Compiled keys for restoring answers, and restoring an answer as it streams in."""

from __future__ import annotations

import threading
from collections.abc import AsyncIterable, AsyncIterator, Iterable, Iterator, Mapping, Sequence
from typing import Any

from ._keyfile import _plain_aliases, _restorable
from ._options import _check_str
from ._sent import SentLog


class _Restorers:
    """The key compiled once per display marker, for the life of one key."""

    __slots__ = ("_key", "_aliases", "_sent", "_built", "_lock")

    def __init__(
        self, key: Mapping[str, str], aliases: Mapping[str, Sequence[str]], sent: Sequence[str] | SentLog
    ) -> None:
        # A log keeps the key whole: its coverage counts key entries by position.
        self._key = key if isinstance(sent, SentLog) else _restorable(key)
        self._aliases = _plain_aliases(aliases)
        self._sent = sent if isinstance(sent, SentLog) else list(sent)
        self._built: dict[str | None, Any] = {}
        self._lock = threading.Lock()

    def get(self, display_marker: str | None = None) -> Any:
        if display_marker is not None:
            _check_str(display_marker, "display_marker")
        with self._lock:
            restorer = self._built.get(display_marker)
            if restorer is None:
                from . import _engine

                if isinstance(self._sent, SentLog):
                    restorer = self._sent.restorer(self._key, self._aliases, display_marker)
                else:
                    restorer = _engine.Restorer(self._key, self._aliases, self._sent, display_marker)
                self._built[display_marker] = restorer
            return restorer


def _restore_stream(restorer: Any, chunks: Iterable[str]) -> Iterator[str]:
    if not isinstance(chunks, Iterable):
        raise TypeError(f"chunks must be an iterable of str, not {type(chunks).__name__}")
    # A native iterator: a token costs one call, not a generator step and a method call.
    return restorer.restore_stream(chunks)


def _arestore_stream(restorer: Any, chunks: AsyncIterable[str]) -> AsyncIterator[str]:
    if not isinstance(chunks, AsyncIterable):
        raise TypeError(f"chunks must be an async iterable of str, not {type(chunks).__name__}")
    return _arun(restorer.stream(), chunks)


async def _arun(stream: Any, chunks: AsyncIterable[str]) -> AsyncIterator[str]:
    async for chunk in chunks:
        out = stream.feed(_check_str(chunk, "a chunk"))
        if out:
            yield out
    tail = stream.finish()
    if tail:
        yield tail
