"""The "consistent" strategy: codes that depend on salt, type and value alone."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from typing import Any

from . import _engine
from ._core import PatternMatch


def consistent_key(
    entities: Sequence[PatternMatch],
    type_info: Mapping[str, Mapping[str, Any]],
    salt: int | bytes,
    earlier: Mapping[str, str],
) -> dict[str, str]:
    """code -> value for the entities under "consistent"; handed to replace as known replacements."""
    kept = set(earlier.values())
    chosen: dict[str, tuple[str, str]] = {}
    for e in entities:
        info = type_info.get(e.type)
        if info is not None and info["strategy"] == "consistent" and e.text not in kept and e.text not in chosen:
            chosen[e.text] = (e.type, info.get("prefix", e.type.upper()))
    if not chosen:
        return {}
    values = list(chosen)
    codes = _engine.consistent_codes(values, [t for t, _ in chosen.values()], [p for _, p in chosen.values()], salt)
    return dict(zip(codes, values))
