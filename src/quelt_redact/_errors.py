"""The package's own exception and warning classes."""

from __future__ import annotations

import functools
from collections.abc import Callable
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
            raise InternalError(f"internal error in quelt_redact: {exc}") from exc

    return wrapper  # type: ignore[return-value]
