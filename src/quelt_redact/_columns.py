"""Redacting and restoring a column of texts, one key per row: shared by the Spark and Dask helpers."""

from __future__ import annotations

import json
from collections.abc import Iterable, Mapping
from typing import Any

from ._keyfile import _plain_aliases
from ._redaction import Redaction
from ._redactor import Redactor
from ._restoring import _Restorers


def restorer(key: Mapping[str, str], aliases: Mapping[str, Any], display_marker: str | None) -> Any:
    """The restorer of one key, as Redaction.restore uses it."""
    return _Restorers(key, aliases, []).get(display_marker)


def key_json(result: Redaction) -> str:
    """A row's key as a JSON object {"key": {replacement: original}, "aliases": {...}}."""
    return json.dumps({"key": dict(result.key), "aliases": _plain_aliases(result.aliases)}, ensure_ascii=False)


def read_key_json(data: str) -> tuple[dict[str, str], dict[str, list[str]]]:
    try:
        parsed = json.loads(data)
        key, aliases = parsed["key"], parsed.get("aliases", {})
        ok = isinstance(key, dict) and isinstance(aliases, dict)
    except (ValueError, TypeError, KeyError):
        ok = False
    if not ok:
        raise ValueError('a key cell must hold the JSON written by redact_column: {"key": {...}, "aliases": {...}}')
    return key, aliases


def _missing(value: Any) -> bool:
    # None, a float NaN, or pandas' NA (not imported here: Spark rows need no pandas).
    if value is None or isinstance(value, str):
        return value is None
    return (isinstance(value, float) and value != value) or type(value).__name__ in ("NAType", "NaTType")


def redact_texts(redactor: Redactor, texts: Iterable[Any]) -> tuple[list[str | None], list[str | None]]:
    """(redacted texts, key cells) for a column; a missing value stays missing, with no key."""
    out: list[str | None] = []
    keys: list[str | None] = []
    for text in texts:
        if _missing(text):
            out.append(None)
            keys.append(None)
            continue
        result = redactor.redact(text)
        out.append(result.text)
        keys.append(key_json(result))
    return out, keys


def restore_texts(texts: Iterable[Any], keys: Iterable[Any], display_marker: str | None = None) -> list[str | None]:
    out: list[str | None] = []
    for text, key in zip(texts, keys):
        if _missing(text):
            out.append(None)
        elif _missing(key):
            out.append(text if display_marker is None else restorer({}, {}, display_marker).restore(text))
        else:
            mapping, aliases = read_key_json(key) if isinstance(key, str) else _key_pair(key)
            out.append(restorer(mapping, aliases, display_marker).restore(text))
    return out


def _key_pair(key: Any) -> tuple[Mapping[str, str], dict[str, list[str]]]:
    if isinstance(key, Redaction):
        return key.key, _plain_aliases(key.aliases)
    if isinstance(key, Mapping):
        return key, {}
    raise TypeError(f"a key must be the JSON written by redact_column, a Redaction or a dict, not {type(key).__name__}")
