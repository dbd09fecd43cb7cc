"""Codes of the "consistent" strategy: a function of salt, type and value alone."""

from __future__ import annotations

import hashlib
import hmac
from collections.abc import Mapping, Sequence
from typing import Any

from ._core import PatternMatch

_CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"
_CODE_CHARS = 16  # 80 bits: 10^8 values of one type collide with odds near 4e-9


def _salt_bytes(salt: int | bytes) -> bytes:
    # An int salt counts as its 8 big-endian two's-complement bytes, as everywhere else.
    return salt.to_bytes(8, "big", signed=True) if isinstance(salt, int) else salt


def consistent_code(value: str, type_: str, prefix: str, salt: int | bytes) -> str:
    """`{prefix}-` and 16 Crockford base32 characters of HMAC-SHA256(salt, "consistent\\0type\\0value")."""
    digest = hmac.new(
        _salt_bytes(salt), b"consistent\0" + type_.encode() + b"\0" + value.encode(), hashlib.sha256
    ).digest()
    bits = int.from_bytes(digest[:10], "big")
    chars = [_CROCKFORD[(bits >> (5 * (_CODE_CHARS - 1 - i))) & 31] for i in range(_CODE_CHARS)]
    return f"{prefix}-{''.join(chars)}"


def consistent_key(
    entities: Sequence[PatternMatch],
    type_info: Mapping[str, Mapping[str, Any]],
    salt: int | bytes,
    earlier: Mapping[str, str],
) -> dict[str, str]:
    """code -> value for the entities under "consistent"; handed to replace as known replacements."""
    kept = set(earlier.values())
    out: dict[str, str] = {}
    for e in entities:
        info = type_info.get(e.type)
        if info is None or info["strategy"] != "consistent" or e.text in kept:
            continue
        out[consistent_code(e.text, e.type, info.get("prefix", e.type.upper()), salt)] = e.text
    return out
