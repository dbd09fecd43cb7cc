"""Type stubs of the native module `quelt_redact._engine`.

Each function is described with the parameter names, kinds and defaults of
its runtime text signature; a test keeps the two in step. The module hands
out and raises the classes of `quelt_redact._core`.
"""

from collections.abc import Sequence
from typing import final

from ._core import PatternMatch

def version() -> str: ...
def shift_matches(matches: Sequence[PatternMatch], offset: int) -> list[PatternMatch]: ...
def drop_allowed(
    entities: Sequence[PatternMatch], allowed: Sequence[PatternMatch], values: set[str] | frozenset[str]
) -> list[PatternMatch]: ...
def merge_denied(text: str, entities: Sequence[PatternMatch], denied: Sequence[PatternMatch]) -> list[PatternMatch]: ...

@final
class TermList:
    """Exact terms, each with its entity type, found in one pass over a text."""

    def __init__(self, terms: Sequence[str], types: Sequence[str]) -> None: ...
    def find(self, text: str) -> list[PatternMatch]: ...
    def __len__(self) -> int: ...
