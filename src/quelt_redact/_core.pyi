"""Type stubs of the native module `quelt_redact._core`.

Every function and class of the module is described here with the parameter
names, kinds and defaults of its runtime text signature; a test keeps the two
in step. Offsets are Unicode code points, end exclusive.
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
    """A broken internal invariant (collision overflow, a failing generator).
    Derived from BaseException so that `except Exception` does not swallow it.
    An attribute of the module outside `__all__`."""

class UniqueFakeError(ValueError):
    """The unique-fake loop found no fake that differs from the value and is
    unused. An attribute of the module outside `__all__`."""

    entity_type: str

@final
class PatternMatch:
    """A personal-data match: immutable; equal (and hashed) on text, type,
    start and end, ignoring confidence and layer."""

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
) -> list[PatternMatch]:
    """Run pattern dictionaries (keys `type`, `pattern`, optional `group`,
    `validator`, `check_context`) over a text; matches sorted by start.
    Raises KeyError for a dictionary without `pattern` or `type` and
    ValueError "Invalid regex: ..." for a pattern that does not compile."""

def builtin_patterns(lang: str) -> list[_PatternRecord]:
    """The built-in pattern dictionaries of one table key ("shared", "zh",
    "en", "ja", "ko", "de", "uk", "in", "br"); an unknown key gives []."""

def merge_entities(entities: Sequence[PatternMatch]) -> list[PatternMatch]:
    """Remove overlapping spans: the longer wins, at equal length the more
    confident one; the result is sorted by start."""

def restore(
    text: str,
    key: dict[str, str],
    aliases: dict[str, list[str]] | None = None,
    display_marker: str | None = None,
) -> str:
    """Put the originals of `key` (replacement -> original) back into a text,
    also through the aliases of fakes, after stripping a display marker."""

def check_restore_safety(redacted: str, llm_output: str, key: dict[str, str]) -> list[str]:
    """Warnings about suspicious use of the replacements in model output;
    an empty list means nothing suspicious was found."""

@final
class PseudonymGenerator:
    """Stateful generator of one stable pseudonym code (such as P-00042) per entity.

    When 1000 draws in a row hit codes already taken, the high bound of
    code_range widens (x10, from 0 to 10, at most to 2**32 - 1), so later
    codes can lie above the range given. get() raises ValueError once every
    number up to 2**32 - 1 is taken."""

    def __init__(
        self,
        *,
        prefix: str = "P",
        code_range: tuple[SupportsIndex, SupportsIndex] = ...,  # (1, 99999)
        seed: SupportsIndex | None = None,
        existing_key: dict[str, str] | None = None,
    ) -> None: ...
    def get(self, entity: str) -> str: ...

def detect_languages(text: str) -> list[str]:
    """Languages present by script, in the order "ja", "ko", "zh", "en";
    never empty ("zh" when nothing is found)."""

def normalize_text(text: str) -> tuple[str, list[int] | None]:
    """The text the patterns see and its offset map to the original
    (None when the text is unchanged)."""

def map_spans_to_original(
    spans: Sequence[tuple[int, int]], offset_map: Sequence[int] | None, original_len: int
) -> list[tuple[int, int]]:
    """Map (start, end) spans of the normalised text back to the original."""

def normalize_grammar_en(text: str, key_values: Sequence[str]) -> str:
    """Turn first-person verbs after pseudonym codes into third-person forms,
    when the key's values hold a first-person pronoun."""

def restore_grammar_en(text: str) -> str:
    """Turn "I is", "I has", "I does", "I doesn't" back into first-person forms."""

def self_ref_pronouns() -> list[str]:
    """The ten first-person English pronouns."""

def mark_for_display(text: str, key_fakes: Sequence[str], marker: str | None) -> str:
    """Append a marker after each fake value, without doubling it."""

def strip_display_markers(text: str, marker: str | None) -> str:
    """Remove every occurrence of a marker (preset name or literal)."""

def resolve_marker(marker: str | None) -> str:
    """The marker for a preset name ("circled_f", "superscript_s",
    "asterisk", "chinese", "none") or a literal; None gives "ⓕ"."""

def preset_marker_chars() -> list[str]:
    """The characters that occur in the preset markers."""

def reserved_range_patterns() -> list[tuple[str, str]]:
    """The ordered (name, regex) list of the reserved-range scanner."""

def scan_for_pollution(
    text: str, overrides: dict[str, list[str]] | None = None
) -> list[tuple[int, int, str]]:
    """Reserved-range values in a text as (start, end, type name), in text
    order. An override with an empty list disables a type; a list of names
    replaces its pool."""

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
) -> tuple[str, dict[str, str], dict[str, list[str]], bool]:
    """Replace all entities in one pass; returns (redacted, key, aliases,
    keep_downgraded). Raises ValueError for a failure such as a missing salt
    for realistic fakes."""

@final
class ShakeRng:
    """Deterministic SHAKE-256 random stream (the source of realistic fakes)."""

    def __init__(self, seed: bytes) -> None: ...
    def randint(self, a: SupportsIndex, b: SupportsIndex) -> int: ...
    def choice(self, seq: Sequence[_T]) -> _T: ...

def seed_from_value(value: str, type_: str, salt: bytes) -> bytes:
    """HMAC-SHA256 of "{type_}:{value}" under the salt (32 bytes)."""

def resolve_salt(salt: _SaltArg = None) -> bytes:
    """The effective salt bytes; None reads QUELT_REDACT_PSEUDONYM_SALT and
    raises ValueError when it is unset or empty."""

def type_seed_offset(type_: str) -> int:
    """A stable per-type integer in 0..9999."""

def mask_value(
    value: str, entity_type: str, visible_prefix: SupportsIndex, visible_suffix: SupportsIndex
) -> str:
    """Mask the middle of a value (0 selects the type's default counts)."""

def mask_name(value: str) -> str:
    """Mask a Chinese personal name."""

def mask_landline(value: str) -> str:
    """Mask a landline number, keeping the area code."""

def resolve_collision(label: str, used: _StringSet) -> str:
    """The label, or the label with the first free suffix (①…⑳, (21)…)."""

def generate_unique_fake(
    faker_name: str, value: str, type_: str, salt: bytes, used: _StringSet
) -> tuple[str, list[str]]:
    """Run a built-in faker until its fake differs from the value and from
    every string in `used`; returns (fake, aliases)."""

def builtin_faker_name(type_: str, lang: str) -> str | None:
    """The built-in faker for a type and table key, or None."""

def builtin_faker_names() -> list[str]:
    """All 22 built-in faker names."""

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
