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

from collections.abc import Mapping, Sequence
from typing import Any

from ._errors import KeyFileError


# The native summary holds counts in 64 bits and four placement flags (1, 2, 4, 8).
_COUNT_LIMIT = 2**64
_FLAG_LIMIT = 16


def _all_in(values: object, limit: int) -> bool:
    return isinstance(values, list) and all(type(n) is int and 0 <= n < limit for n in values)


def _encodable(s: str) -> bool:
    try:
        s.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


class SentLog:
    """The turns a key's replacements were sent in.

    Key entries [0, unknown) came with the key from turns this log does not
    hold, so that for them "never used" does not mean "never sent"; every
    later entry, up to the key's size at the last turn, is counted in every
    turn it was placed in.
    """

    # The summary's lists, dict and sets are replaced whole, never changed in
    # place, and pending only grows until it is replaced: a snapshot shares them.
    __slots__ = (
        "unknown", "entries", "turns", "counts", "flags", "aliases", "reserved", "addresses", "_pending", "_held"
    )

    def __init__(self, unknown: int = 0) -> None:
        self.unknown = unknown
        self.entries = 0  # key entries known at the last turn
        self.turns = 0  # turns summarised
        self.counts: list[int] = []  # per key entry, by position
        self.flags: list[int] = []
        self.aliases: dict[str, tuple[int, int]] = {}
        self.reserved: set[str] = set()
        self.addresses: set[str] = set()
        self._pending: list[tuple[str, int]] = []  # (text, key entries known after it)
        self._held = 0  # how many of _pending are this log's

    @property
    def pending(self) -> list[tuple[str, int]]:
        """The turns not summarised yet."""
        return self._pending[: self._held]

    @property
    def count(self) -> int:
        """How many turns the log holds."""
        return self.turns + self._held

    def add(self, text: str, entries: int) -> None:
        """One more turn, sent when the key had `entries` entries."""
        if self._held < len(self._pending):
            self._pending = self._pending[: self._held]  # shared with a snapshot that went on
        self._pending.append((text, entries))
        self._held += 1
        self.entries = max(self.entries, entries)

    def snapshot(self) -> SentLog:
        """A copy that later turns leave alone (for the Redaction of a turn), in constant time."""
        return self.__copy__()

    def __copy__(self) -> SentLog:
        other = SentLog.__new__(SentLog)  # every slot is set below
        for name in self.__slots__:
            setattr(other, name, getattr(self, name))
        return other

    def restorer(self, key: Mapping[str, str], aliases: Mapping[str, Sequence[str]], marker: str | None) -> Any:
        """The key compiled with what was sent; the texts still pending are summarised on the way."""
        return self._build(key, aliases, marker, False)

    def summarise(self, key: Mapping[str, str], aliases: Mapping[str, Sequence[str]]) -> None:
        """Summarises the pending texts (before saving), with no more of the key compiled than that needs."""
        if self._held:
            self._build(key, aliases, None, True)

    def _build(self, key: Mapping[str, str], aliases: Mapping[str, Sequence[str]], marker: str | None,
               summary_only: bool) -> Any:
        from . import _engine

        record = (
            self.counts, self.flags, self.aliases, list(self.reserved), list(self.addresses),
            self.unknown, self.entries,
        )
        pending = self.pending
        built = _engine.Restorer(
            # Empty replacements stay in: coverage counts key entries by position.
            key if isinstance(key, dict) else dict(key),
            aliases,
            [text for text, _ in pending],
            marker,
            record=record,
            known=[known for _, known in pending],
            summary_only=summary_only,
        )
        summed = built.take_record()
        if pending and summed is not None:
            counts, flags, self.aliases, reserved, addresses = summed
            self.counts, self.flags = counts, flags
            self.reserved, self.addresses = set(reserved), set(addresses)
            self.turns += len(pending)
            self._pending, self._held = [], 0
        return built

    def to_data(self) -> dict[str, Any]:
        """JSON-ready summary (all turns summarised first: see `summarise`)."""
        if self._held:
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
        if not (_all_in(counts, _COUNT_LIMIT) and _all_in(flags, _FLAG_LIMIT)):
            raise KeyFileError('"sent" "counts" and "flags" must be lists of counts (0 up to 2**64 - 1) '
                               'and flags (0 to 15)')
        if len(counts) != len(flags) or len(counts) > key_size:
            raise KeyFileError('"sent" needs one flag per count, and no more counts than "key" has entries')
        if not isinstance(uses, Mapping) or not all(
            isinstance(t, str) and isinstance(u, list) and len(u) == 2
            and _all_in(u[:1], _COUNT_LIMIT) and _all_in(u[1:], _FLAG_LIMIT)
            for t, u in uses.items()
        ):
            raise KeyFileError('"sent" "aliases" must be an object of strings to [count, flags] pairs')
        lists = [data.get(name, []) for name in ("reserved", "addresses")]
        if not all(isinstance(v, list) and all(isinstance(s, str) for s in v) for v in lists):
            raise KeyFileError('"sent" "reserved" and "addresses" must be lists of strings')
        if not all(_encodable(s) for s in (*uses, *lists[0], *lists[1])):
            # JSON can spell a lone surrogate, which no text sent could have held.
            raise KeyFileError('"sent" holds a string that is not valid Unicode (a lone surrogate)')
        log = cls(unknown)
        log.turns, log.entries = turns, entries
        log.counts, log.flags = counts, flags
        log.aliases = {text: (count, flags) for text, (count, flags) in uses.items()}
        log.reserved, log.addresses = set(lists[0]), set(lists[1])
        return log

    def _state(self) -> tuple[Any, ...]:
        return (self.unknown, self.entries, self.turns, self.counts, self.flags, self.aliases, self.reserved,
                self.addresses, self.pending)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, SentLog):
            return NotImplemented
        return self._state() == other._state()

    __hash__ = None  # type: ignore[assignment]

    def __getstate__(self) -> tuple[Any, ...]:
        return self._state()

    def __setstate__(self, state: tuple[Any, ...]) -> None:
        (self.unknown, self.entries, self.turns, self.counts, self.flags, self.aliases, self.reserved,
         self.addresses, self._pending) = state
        self._held = len(self._pending)
