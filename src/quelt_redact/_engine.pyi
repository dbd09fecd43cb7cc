"""Type stubs of the native module `quelt_redact._engine`.

Each function is described with the parameter names, kinds and defaults of
its runtime text signature; a test keeps the two in step. The module hands
out and raises the classes of `quelt_redact._core`.
"""

from collections.abc import Sequence

from ._core import PatternMatch, _PatternRecord

def version() -> str: ...
def shift_matches(matches: Sequence[PatternMatch], offset: int) -> list[PatternMatch]: ...
def choose_tables(text: str) -> list[str]:
    """The detection table keys, besides "shared", that the scripts, words
    and country codes of the text call for."""

def detection_table(key: str) -> list[_PatternRecord]:
    """The package's detection table for a key: the built-in records as
    amended, then the supplementary ones; an unknown key gives []."""

def scan_table(text: str, key: str) -> list[PatternMatch]:
    """Matches of one detection table, sorted by start, strict validators,
    token and precision rules applied."""

def repeat_values(text: str, entities: Sequence[PatternMatch]) -> list[PatternMatch]:
    """The entities plus every other whole-token occurrence of their values
    that no entity covers, sorted by start."""
