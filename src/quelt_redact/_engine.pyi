"""Type stubs of the native module `quelt_redact._engine`.

Each function is described with the parameter names, kinds and defaults of
its runtime text signature; a test keeps the two in step. The descriptions
are the module's own docstrings, so the stub carries none. The module hands
out and raises the classes of `quelt_redact._core`.
"""

from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any, final

from ._core import PatternMatch, ShakeRng, _PatternRecord

_Result = tuple[
    str,  # redacted text
    dict[str, str],  # this call's key entries
    dict[str, tuple[str, ...]],  # this call's aliases
    EntityArray,
    tuple[tuple[str, str | None, int], ...],  # warnings: kind, entity type, count
    tuple[str, ...],  # languages
    bool,  # a "keep" was refused
    tuple[int, ...],  # indices of the caller's patterns that ran out of steps somewhere
]
_Fakers = Mapping[str, Callable[[str, ShakeRng], tuple[str, Sequence[str]]]]

# (kind, replacement or value, start, end, message); spans in code points of the answer.
_Warning = tuple[str, str, int, int, str]

def version() -> str: ...
def shift_matches(matches: Sequence[PatternMatch], offset: int) -> list[PatternMatch]: ...
def consistent_codes(
    values: Sequence[str], types: Sequence[str], prefixes: Sequence[str], salt: int | bytes
) -> list[str]: ...
def drop_allowed(
    entities: Sequence[PatternMatch], allowed: Sequence[PatternMatch], values: set[str] | frozenset[str]
) -> list[PatternMatch]: ...
def merge_denied(text: str, entities: Sequence[PatternMatch], denied: Sequence[PatternMatch]) -> list[PatternMatch]: ...

# Exact terms, each with its entity type, found in one pass over a text.
@final
class TermList:
    def __init__(self, terms: Sequence[str], types: Sequence[str]) -> None: ...
    def find(self, text: str) -> list[PatternMatch]: ...
    def __len__(self) -> int: ...

# What sent texts held: (counts, flags, aliases, reserved-range values,
# address stretches); counts and flags per key entry by position, aliases
# mapping other written forms to (count, flags). Flags: 1 placed against a
# word on the left, 2 on the right, 4 a reserved-range value, 8 a whole
# address stretch.
_Summary = tuple[list[int], list[int], dict[str, tuple[int, int]], list[str], list[str]]
# A summary with the key entries [covered_from, covered_to) it fully counts.
_Record = tuple[
    Sequence[int], Sequence[int], Mapping[str, tuple[int, int]], Sequence[str], Sequence[str], int, int
]

# A redaction key compiled for restoring answers in every form models
# write the replacements in, reporting leftovers and checking answers.
@final
class Restorer:
    def __init__(
        self,
        key: Mapping[str, str],
        aliases: Mapping[str, Sequence[str]] | None = None,
        sent: Sequence[str] | None = None,
        display_marker: str | None = None,
        *,
        record: _Record | None = None,
        known: Sequence[int] | None = None,
        summary_only: bool = False,
    ) -> None: ...
    def restore(self, text: str) -> str: ...
    # (restored text, replacements put back, leftovers, leftovers that are
    # reserved-range values, reserved-range values put back)
    def report(self, text: str) -> tuple[str, int, list[_Warning], int, int]: ...
    def check(self, sent: str | None, answer: str, unsent_is_injection: object = False) -> list[_Warning]: ...
    def take_record(self) -> _Summary | None: ...
    def stream(self) -> RestoreStream: ...
    def restore_stream(self, chunks: Iterable[str]) -> RestoreIterator: ...

# The chunk-by-chunk restore of one streamed answer (from Restorer.stream()).
@final
class RestoreStream:
    def __init__(self) -> None: ...
    def feed(self, chunk: str) -> str: ...
    def finish(self) -> str: ...
    def held(self) -> int: ...

# The restored pieces of a streamed answer (from Restorer.restore_stream()).
@final
class RestoreIterator:
    def __init__(self) -> None: ...
    def __iter__(self) -> RestoreIterator: ...
    def __next__(self) -> str: ...
    def close(self) -> None: ...

def choose_tables(text: str) -> list[str]: ...
def detection_table(key: str) -> list[_PatternRecord]: ...
def scan_table(text: str, key: str) -> list[PatternMatch]: ...
def repeat_values(text: str, entities: Sequence[PatternMatch]) -> list[PatternMatch]: ...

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

def match_patterns_reporting(
    text: str, patterns: Sequence[dict[str, object]]
) -> tuple[list[PatternMatch], list[int]]: ...
def pattern_cache_stats() -> tuple[int, int, int]: ...

# A redaction's entities held natively; reading one makes a PatternMatch.
@final
class EntityArray:
    def __new__(cls, kinds: Sequence[tuple[str, float, int]], texts: Sequence[str], records: bytes) -> EntityArray: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> PatternMatch: ...
    def items(self, start: int, stop: int) -> list[PatternMatch]: ...
    def same(self, other: EntityArray) -> bool: ...
    def state(self) -> tuple[list[tuple[str, float, int]], list[str], bytes]: ...
