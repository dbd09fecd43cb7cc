"""What a chat sent to the model, kept as a summary instead of the texts.

Restore and the answer check read three things of a sent text, and the
summary keeps just those: per key entry (by position) and per alias how
often the texts held it, with flags for how it was placed (against a word
character on the left, 1, or on the right, 2; as a reserved-range value, 4;
as a whole e-mail or web address, 8); the other reserved-range values they
held; and the stretches around their other e-mail and web addresses, which
an answer that echoes an address is compared with. Texts are summarised
lazily, on the first restore, check or save after they were sent, in one
native pass.
"""

from __future__ import annotations

import copy
from collections.abc import Mapping, Sequence
from typing import Any

from ._errors import KeyFileError


class SentLog:
    """The turns a key's replacements were sent in.

    Key entries [0, unknown) came with the key from turns this log does not
    hold, so that for them "never used" does not mean "never sent"; every
    later entry, up to the key's size at the last turn, is counted in every
    turn it was placed in.
    """

    __slots__ = ("unknown", "entries", "turns", "counts", "flags", "aliases", "reserved", "addresses", "pending")

    def __init__(self, unknown: int = 0) -> None:
        self.unknown = unknown
        self.entries = 0  # key entries known at the last turn
        self.turns = 0  # turns summarised
        self.counts: list[int] = []  # per key entry, by position
        self.flags: list[int] = []
        self.aliases: dict[str, tuple[int, int]] = {}
        self.reserved: set[str] = set()
        self.addresses: set[str] = set()
        self.pending: list[tuple[str, int]] = []  # (text, key entries known after it)

    @property
    def count(self) -> int:
        """How many turns the log holds."""
        return self.turns + len(self.pending)

    def add(self, text: str, entries: int) -> None:
        """One more turn, sent when the key had `entries` entries."""
        self.pending.append((text, entries))
        self.entries = max(self.entries, entries)

    def snapshot(self) -> SentLog:
        """A copy that later turns leave alone (for the Redaction of a turn)."""
        return copy.copy(self)

    def __copy__(self) -> SentLog:
        other = SentLog(self.unknown)
        other.entries, other.turns = self.entries, self.turns
        other.counts, other.flags, other.aliases = list(self.counts), list(self.flags), dict(self.aliases)
        other.reserved, other.addresses = set(self.reserved), set(self.addresses)
        other.pending = list(self.pending)
        return other

    def restorer(self, key: Mapping[str, str], aliases: Mapping[str, Sequence[str]], marker: str | None) -> Any:
        """The key compiled with what was sent; the texts still pending are summarised on the way."""
        from . import _engine

        record = (
            self.counts, self.flags, self.aliases, list(self.reserved), list(self.addresses),
            self.unknown, self.entries,
        )
        built = _engine.Restorer(
            dict(key),  # empty replacements stay in: coverage counts key entries by position
            aliases,
            [text for text, _ in self.pending],
            marker,
            record=record,
            known=[known for _, known in self.pending],
        )
        summed = built.take_record()
        if self.pending and summed is not None:
            counts, flags, self.aliases, reserved, addresses = summed
            self.counts, self.flags = counts, flags
            self.reserved, self.addresses = set(reserved), set(addresses)
            self.turns += len(self.pending)
            self.pending = []
        return built

    def to_data(self) -> dict[str, Any]:
        """JSON-ready summary (all turns summarised first: see `restorer`)."""
        if self.pending:
            raise RuntimeError("summarise the pending turns before saving the log")
        return {
            "turns": self.turns,
            "unknown": self.unknown,
            "entries": self.entries,
            "counts": list(self.counts),
            "flags": list(self.flags),
            "aliases": {text: [count, flags] for text, (count, flags) in self.aliases.items()},
            "reserved": sorted(self.reserved),
            "addresses": sorted(self.addresses),
        }

    @classmethod
    def from_data(cls, data: object, key_size: int) -> SentLog:
        """The log a key file's "sent" object describes; raises KeyFileError."""
        if not isinstance(data, Mapping):
            raise KeyFileError('"sent" must be an object')
        ints = [data.get(name) for name in ("turns", "unknown", "entries")]
        if not all(type(n) is int and n >= 0 for n in ints):
            raise KeyFileError('"sent" needs "turns", "unknown" and "entries" as counts (integers of 0 or more)')
        turns, unknown, entries = ints
        if unknown > key_size or entries > key_size:
            raise KeyFileError('"sent" counts more key entries than "key" holds')
        counts, flags, uses = data.get("counts", []), data.get("flags", []), data.get("aliases", {})
        if not all(isinstance(v, list) and all(type(n) is int and n >= 0 for n in v) for v in (counts, flags)):
            raise KeyFileError('"sent" "counts" and "flags" must be lists of integers of 0 or more')
        if len(counts) != len(flags) or len(counts) > key_size:
            raise KeyFileError('"sent" needs one flag per count, and no more counts than "key" has entries')
        if not isinstance(uses, Mapping) or not all(
            isinstance(t, str) and isinstance(u, list) and len(u) == 2 and all(type(n) is int and n >= 0 for n in u)
            for t, u in uses.items()
        ):
            raise KeyFileError('"sent" "aliases" must be an object of strings to [count, flags] pairs')
        lists = [data.get(name, []) for name in ("reserved", "addresses")]
        if not all(isinstance(v, list) and all(isinstance(s, str) for s in v) for v in lists):
            raise KeyFileError('"sent" "reserved" and "addresses" must be lists of strings')
        log = cls(unknown)
        log.turns, log.entries = turns, entries
        log.counts, log.flags = counts, flags
        log.aliases = {text: (count, flags) for text, (count, flags) in uses.items()}
        log.reserved, log.addresses = set(lists[0]), set(lists[1])
        return log

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, SentLog):
            return NotImplemented
        return all(getattr(self, name) == getattr(other, name) for name in self.__slots__)

    __hash__ = None  # type: ignore[assignment]

    def __getstate__(self) -> tuple[Any, ...]:
        return tuple(getattr(self, name) for name in self.__slots__)

    def __setstate__(self, state: tuple[Any, ...]) -> None:
        for name, value in zip(self.__slots__, state):
            setattr(self, name, value)
