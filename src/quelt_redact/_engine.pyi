"""Type stubs of the native module `quelt_redact._engine`.

Each function is described with the parameter names, kinds and defaults of
its runtime text signature; a test keeps the two in step. The module hands
out and raises the classes of `quelt_redact._core`.
"""

from collections.abc import Mapping, Sequence
from typing import final

from ._core import PatternMatch

# (kind, replacement or value, start, end, message); spans in code points of the answer.
_Warning = tuple[str, str, int, int, str]

def version() -> str: ...
def shift_matches(matches: Sequence[PatternMatch], offset: int) -> list[PatternMatch]: ...
def consistent_codes(
    values: Sequence[str], types: Sequence[str], prefixes: Sequence[str], salt: int | bytes
) -> list[str]: ...

@final
class Restorer:

    def __init__(
        self,
        key: Mapping[str, str],
        aliases: Mapping[str, Sequence[str]] | None = None,
        sent: Sequence[str] | None = None,
        display_marker: str | None = None,
    ) -> None: ...
    def restore(self, text: str) -> str: ...
    # (restored text, replacements put back, leftovers, leftovers that are
    # reserved-range values, reserved-range values put back)
    def report(self, text: str) -> tuple[str, int, list[_Warning], int, int]: ...
    def check(self, sent: str, answer: str, unsent_is_injection: object) -> list[_Warning]: ...
    def stream(self) -> RestoreStream: ...

@final
class RestoreStream:

    def __init__(self) -> None: ...
    def feed(self, chunk: str) -> str: ...
    def finish(self) -> str: ...
    def held(self) -> int: ...
def drop_allowed(
    entities: Sequence[PatternMatch], allowed: Sequence[PatternMatch], values: set[str] | frozenset[str]
) -> list[PatternMatch]: ...
def merge_denied(text: str, entities: Sequence[PatternMatch], denied: Sequence[PatternMatch]) -> list[PatternMatch]: ...

@final
class TermList:
    # Exact terms, each with its entity type, found in one pass over a text.

    def __init__(self, terms: Sequence[str], types: Sequence[str]) -> None: ...
    def find(self, text: str) -> list[PatternMatch]: ...
    def __len__(self) -> int: ...
