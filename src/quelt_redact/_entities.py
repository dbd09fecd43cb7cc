"""A redaction's entities as a read-only sequence held natively.

A big text can hold millions of entities; one PatternMatch object each would
cost far more memory than the text. The sequence makes them on access and
otherwise behaves as the tuple of PatternMatch it stands for: equal to it,
ordered as it, hashed as it, pickled compactly.
"""

from __future__ import annotations

from collections.abc import Iterator, Sequence
from typing import Any, overload

from ._core import PatternMatch
from ._engine import EntityArray

_CHUNK = 4096


class Entities(Sequence[PatternMatch]):
    """The entities of one redaction, in text order."""

    __slots__ = ("_array",)

    def __init__(self, array: EntityArray) -> None:
        self._array = array

    def __len__(self) -> int:
        return len(self._array)

    @overload
    def __getitem__(self, index: int) -> PatternMatch: ...
    @overload
    def __getitem__(self, index: slice) -> tuple[PatternMatch, ...]: ...
    def __getitem__(self, index: int | slice) -> PatternMatch | tuple[PatternMatch, ...]:
        n = len(self._array)
        if isinstance(index, slice):
            start, stop, step = index.indices(n)
            if step == 1:
                return tuple(self._array.items(start, stop)) if start < stop else ()
            return tuple(self._array[i] for i in range(start, stop, step))
        try:
            i = index.__index__()
        except AttributeError:
            raise TypeError(f"entity indices must be integers or slices, not {type(index).__name__}") from None
        if i < 0:
            i += n
        if not 0 <= i < n:
            raise IndexError("entity index out of range")
        return self._array[i]

    def __iter__(self) -> Iterator[PatternMatch]:
        for start in range(0, len(self._array), _CHUNK):
            yield from self._array.items(start, start + _CHUNK)

    def _tuple(self) -> tuple[PatternMatch, ...]:
        return tuple(self)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Entities):
            return self._array.same(other._array)
        if isinstance(other, tuple):
            return len(other) == len(self._array) and self._tuple() == other
        return NotImplemented

    def __ne__(self, other: object) -> bool:
        eq = self.__eq__(other)
        return eq if eq is NotImplemented else not eq

    def _order(self, other: object, op: str) -> Any:
        if isinstance(other, Entities):
            other = other._tuple()
        if not isinstance(other, tuple):
            return NotImplemented
        return getattr(self._tuple(), op)(other)

    def __lt__(self, other: object) -> Any:
        return self._order(other, "__lt__")

    def __le__(self, other: object) -> Any:
        return self._order(other, "__le__")

    def __gt__(self, other: object) -> Any:
        return self._order(other, "__gt__")

    def __ge__(self, other: object) -> Any:
        return self._order(other, "__ge__")

    def __hash__(self) -> int:
        return hash(self._tuple())

    def __add__(self, other: object) -> Any:
        if isinstance(other, (Entities, tuple)):
            return self._tuple() + tuple(other)
        return NotImplemented

    def __radd__(self, other: object) -> Any:
        if isinstance(other, tuple):
            return other + self._tuple()
        return NotImplemented

    def __reduce__(self) -> tuple[Any, ...]:
        return (_rebuild, self._array.state())

    def __repr__(self) -> str:
        # The entities hold the originals: a repr that may reach a log shows only how many.
        return f"<{len(self._array)} entities>"


def _rebuild(kinds: list[tuple[str, float, int]], texts: list[str], records: bytes) -> Entities:
    return Entities(EntityArray(kinds, texts, records))
