"""The package's own exception and warning classes."""

from __future__ import annotations

import functools
from collections.abc import AsyncIterable, AsyncIterator, Callable, Iterable
from typing import TypeVar

from . import _core

_F = TypeVar("_F", bound=Callable[..., object])


class SecurityWarning(UserWarning):
    """A redaction did something less safe than asked (a refused "keep")."""


class KeyFileError(ValueError):
    """Saved key data that cannot be read back."""


class InternalError(RuntimeError):
    """quelt_redact broke one of its own invariants: a bug to report, not a fault of the input.

    The native layer's own exception derives from BaseException; the public
    methods turn it into this ordinary exception, chained to it.
    """


def _reraise_internal(method: _F) -> _F:
    """Turns the native internal error into InternalError for the callers of `method`."""

    @functools.wraps(method)
    def wrapper(*args: object, **kwargs: object) -> object:
        try:
            return method(*args, **kwargs)
        except _core.InternalError as exc:
            raise _internal(exc) from exc

    return wrapper  # type: ignore[return-value]


def _internal(exc: BaseException) -> InternalError:
    return InternalError(f"internal error in quelt_redact: {exc}")


class _Converting:
    """Hands on an iterator's items and its close(), the native internal error
    turned into InternalError; anything else (a second step from another
    thread, an error of the chunks) passes through as the iterator raises it."""

    __slots__ = ("_items",)

    def __init__(self, items: Iterable[str]) -> None:
        self._items = iter(items)

    def __iter__(self) -> _Converting:
        return self

    def __next__(self) -> str:
        try:
            return next(self._items)
        except _core.InternalError as exc:
            raise _internal(exc) from exc

    def close(self) -> None:
        close = getattr(self._items, "close", None)
        if close is not None:
            try:
                close()
            except _core.InternalError as exc:
                raise _internal(exc) from exc


async def _aconverting(items: AsyncIterable[str]) -> AsyncIterator[str]:
    it = items.__aiter__()
    try:
        async for item in it:
            yield item
    except _core.InternalError as exc:
        raise _internal(exc) from exc
    finally:
        close = getattr(it, "aclose", None)
        if close is not None:
            await close()


def _reraise_internal_stream(method: _F) -> _F:
    """The same for a method returning an iterator: the call and every step of it convert."""
    return _reraise_internal(_then(method, _Converting))


def _reraise_internal_astream(method: _F) -> _F:
    """The same for a method returning an async iterator."""
    return _reraise_internal(_then(method, _aconverting))


def _then(method: _F, wrap: Callable[..., object]) -> _F:
    @functools.wraps(method)
    def wrapper(*args: object, **kwargs: object) -> object:
        return wrap(method(*args, **kwargs))

    return wrapper  # type: ignore[return-value]
