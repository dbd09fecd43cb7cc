"""Type stubs of the native module `quelt_redact._core`.

Every function and class of the module is described here with the parameter
names, kinds and defaults of its runtime text signature; a test keeps the two
in step. The descriptions are the module's own docstrings (help() shows them),
so the stub carries none. Offsets are Unicode code points, end exclusive.
"""

from collections.abc import Callable, Sequence
from typing import (
    Any,
    Final,
    Literal,
    SupportsFloat,
    SupportsIndex,
    TypedDict,
    TypeVar,
    final,
)

from typing_extensions import NotRequired

_T = TypeVar("_T")

# A salt as `replace` and `resolve_salt` accept it: an integer in the signed
# 64-bit range (or anything with __index__), bytes or bytearray, or None.
_SaltArg = SupportsIndex | bytes | bytearray | None
_StringSet = set[str] | frozenset[str]

class _PatternRecord(TypedDict):
    """One built-in pattern as `builtin_patterns` returns it."""

    type: str
    label: str
    pattern: str
    description: str
    check_context: NotRequired[Literal[True]]
    group: NotRequired[str]
    validator: NotRequired[str]

class _TypeInfo(TypedDict, total=False):
    """Per-type treatment read by `replace`; missing or ill-typed keys take defaults."""

    strategy: str
    default_strategy: str
    prefix: str
    default_category_label: str
    replacement: str
    label: str
    faker_name: str
    custom_faker: bool
    visible_prefix: int
    visible_suffix: int
    prefix_overridden: bool

# A custom faker: (original value, generator) -> (fake, aliases).
_CustomFaker = Callable[[str, ShakeRng], tuple[str, Sequence[str]]]

class InternalError(BaseException):
    ...

class UniqueFakeError(ValueError):
    entity_type: str

@final
class PatternMatch:
    def __init__(
        self,
        text: str,
        type_: str,
        start: SupportsIndex,
        end: SupportsIndex,
        confidence: SupportsFloat | SupportsIndex = 1.0,
        layer: SupportsIndex = 0,
    ) -> None: ...
    @property
    def text(self) -> str: ...
    @property
    def type(self) -> str: ...
    @property
    def start(self) -> int: ...
    @property
    def end(self) -> int: ...
    @property
    def confidence(self) -> float: ...
    @property
    def layer(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

def match_patterns(
    text: str, patterns: Sequence[dict[str, Any] | _PatternRecord]
) -> list[PatternMatch]: ...

def builtin_patterns(lang: str) -> list[_PatternRecord]: ...

def merge_entities(entities: Sequence[PatternMatch]) -> list[PatternMatch]: ...

def restore(
    text: str,
    key: dict[str, str],
    aliases: dict[str, list[str]] | None = None,
    display_marker: str | None = None,
) -> str: ...

def check_restore_safety(redacted: str, llm_output: str, key: dict[str, str]) -> list[str]: ...

@final
class PseudonymGenerator:
    def __init__(
        self,
        *,
        prefix: str = "P",
        code_range: tuple[SupportsIndex, SupportsIndex] = ...,  # (1, 99999)
        seed: SupportsIndex | None = None,
        existing_key: dict[str, str] | None = None,
    ) -> None: ...
    def get(self, entity: str) -> str: ...

def detect_languages(text: str) -> list[str]: ...

def normalize_text(text: str) -> tuple[str, list[int] | None]: ...

def map_spans_to_original(
    spans: Sequence[tuple[int, int]], offset_map: Sequence[int] | None, original_len: int
) -> list[tuple[int, int]]: ...

def normalize_grammar_en(text: str, key_values: Sequence[str]) -> str: ...

def restore_grammar_en(text: str) -> str: ...

def self_ref_pronouns() -> list[str]: ...

def mark_for_display(text: str, key_fakes: Sequence[str], marker: str | None) -> str: ...

def strip_display_markers(text: str, marker: str | None) -> str: ...

def resolve_marker(marker: str | None) -> str: ...

def preset_marker_chars() -> list[str]: ...

def reserved_range_patterns() -> list[tuple[str, str]]: ...

def scan_for_pollution(
    text: str, overrides: dict[str, list[str]] | None = None
) -> list[tuple[int, int, str]]: ...

def replace(
    text: str,
    entities: Sequence[PatternMatch],
    *,
    salt: _SaltArg = None,
    key: dict[str, str] | None = None,
    type_info: dict[str, _TypeInfo] | dict[str, dict[str, Any]],
    person_prefix: str = "P",
    org_prefix: str = "O",
    unified_prefix: str | None = None,
    keep_whitelist: _StringSet,
    custom_fakers: dict[str, _CustomFaker] | None = None,
) -> tuple[str, dict[str, str], dict[str, list[str]], bool]: ...

@final
class ShakeRng:
    def __init__(self, seed: bytes) -> None: ...
    def randint(self, a: SupportsIndex, b: SupportsIndex) -> int: ...
    def choice(self, seq: Sequence[_T]) -> _T: ...

def seed_from_value(value: str, type_: str, salt: bytes) -> bytes: ...

def resolve_salt(salt: _SaltArg = None) -> bytes: ...

def type_seed_offset(type_: str) -> int: ...

def mask_value(
    value: str, entity_type: str, visible_prefix: SupportsIndex, visible_suffix: SupportsIndex
) -> str: ...

def mask_name(value: str) -> str: ...

def mask_landline(value: str) -> str: ...

def resolve_collision(label: str, used: _StringSet) -> str: ...

def generate_unique_fake(
    faker_name: str, value: str, type_: str, salt: bytes, used: _StringSet
) -> tuple[str, list[str]]: ...

def builtin_faker_name(type_: str, lang: str) -> str | None: ...

def builtin_faker_names() -> list[str]: ...

def reserved_person_names_zh() -> list[str]: ...
def reserved_person_names_aliases_zh() -> list[tuple[str, list[str]]]: ...
def reserved_cities_zh() -> list[tuple[str, str, list[str]]]: ...
def reserved_addresses_zh_aliases() -> list[tuple[tuple[str, str, str], list[str]]]: ...
def passport_prefixes_zh() -> list[str]: ...
def plate_special_prefixes_zh() -> list[str]: ...
def hkid_reserved_letter() -> str: ...
def twid_reserved_letter() -> str: ...
def macau_reserved_lead() -> str: ...
def twarc_reserved_prefix() -> str: ...
def reserved_person_names_en() -> list[str]: ...
def reserved_person_names_aliases_en() -> list[tuple[str, list[str]]]: ...
def reserved_addresses_en() -> list[str]: ...
def reserved_addresses_en_aliases() -> list[tuple[str, list[str]]]: ...
def rfc2606_domains() -> list[str]: ...
def rfc5737_prefixes() -> list[str]: ...
def rfc7042_mac_prefix() -> str: ...

__all__: Final[list[str]]
