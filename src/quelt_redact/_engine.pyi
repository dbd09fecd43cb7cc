"""Type stubs of the native module `quelt_redact._engine`.

Each function is described with the parameter names, kinds and defaults of
its runtime text signature; a test keeps the two in step. The module hands
out and raises the classes of `quelt_redact._core`.
"""

from collections.abc import Callable, Mapping, Sequence
from typing import Any, final

from ._core import PatternMatch, ShakeRng

_Result = tuple[
    str,  # redacted text
    dict[str, str],  # this call's key entries
    dict[str, tuple[str, ...]],  # this call's aliases
    tuple[PatternMatch, ...],
    tuple[str, ...],  # warnings
    tuple[str, ...],  # languages
    bool,  # a "keep" was refused
]
_Fakers = Mapping[str, Callable[[str, ShakeRng], tuple[str, Sequence[str]]]]

def version() -> str: ...
def shift_matches(matches: Sequence[PatternMatch], offset: int) -> list[PatternMatch]: ...
def summarize_sent(redacted: str, key: Mapping[str, str]) -> tuple[dict[str, int], int]: ...
def check_answer(
    redacted: str,
    answer: str,
    key: Mapping[str, str],
    *,
    earlier_counts: Mapping[str, int] | None = None,
    earlier_reserved: int | None = None,
) -> list[str]: ...
@final
class KeySession:
    def __new__(cls, key: Mapping[str, str] | None = None) -> KeySession: ...
    def __len__(self) -> int: ...

@final
class Engine:
    def __new__(cls, config: Mapping[str, Any]) -> Engine: ...
    def redact(
        self,
        text: str,
        /,
        *,
        key: Mapping[str, str] | None = None,
        detected: Sequence[PatternMatch] | None = None,
        upper_names: Mapping[str, str] | None = None,
        fakers: _Fakers | None = None,
        session: KeySession | None = None,
    ) -> _Result: ...
    def redact_many(
        self, texts: Sequence[str], /, *, threads: int | None = None, fakers: _Fakers | None = None
    ) -> list[_Result]: ...
    def detect(self, text: str, /, *, detected: Sequence[PatternMatch] | None = None) -> list[PatternMatch]: ...
    def languages_of(self, text: str, /) -> tuple[str, ...]: ...
