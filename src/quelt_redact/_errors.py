"""The package's own exception and warning classes."""

from __future__ import annotations


class SecurityWarning(UserWarning):
    """A redaction did something less safe than asked (a refused "keep")."""


class KeyFileError(ValueError):
    """Saved key data that cannot be read back."""
