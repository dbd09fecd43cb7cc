"""Type stubs of the native module `quelt_redact._engine`.

Each function is described with the parameter names, kinds and defaults of
its runtime text signature; a test keeps the two in step. The module hands
out and raises the classes of `quelt_redact._core`.
"""

from collections.abc import Sequence

from ._core import PatternMatch

def version() -> str: ...
def shift_matches(matches: Sequence[PatternMatch], offset: int) -> list[PatternMatch]: ...
def match_patterns_reporting(
    text: str, patterns: Sequence[dict[str, object]]
) -> tuple[list[PatternMatch], list[int]]: ...
def pattern_cache_stats() -> tuple[int, int, int]: ...
