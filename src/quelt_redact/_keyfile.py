"""Key data: the replacement -> original mapping, read-only views of it, and key files."""

from __future__ import annotations

import json
import os
import tempfile
from collections.abc import Mapping, Sequence
from typing import Any, Final, NoReturn

KEY_FORMAT: Final = "quelt-redact-key"
# 2: what was sent is kept as a summary ("sent"); 1 kept every redacted text ("redacted").
KEY_VERSION: Final = 2
KEY_VERSIONS: Final = (1, 2)


class _ReadOnlyDict(dict):  # type: ignore[type-arg]
    """A dict that refuses changes: still plain data for json.dumps and the native functions."""

    def _refuse(self, *args: object, **kwargs: object) -> NoReturn:
        raise TypeError("this mapping is read-only; copy it with dict(...) to change it")

    __setitem__ = __delitem__ = __ior__ = _refuse
    clear = pop = popitem = setdefault = update = _refuse

    def __reduce__(self) -> tuple[type[dict[Any, Any]], tuple[dict[Any, Any]]]:
        return (dict, (dict(self),))


def _restorable(key: Mapping[str, str]) -> dict[str, str]:
    # An empty replacement (a value removed outright) has nothing to find; left in, it would match everywhere.
    if type(key) is _ReadOnlyDict and "" not in key:
        return key  # it cannot change: a copy would only double a large key
    return {replacement: original for replacement, original in key.items() if replacement}


def _plain_aliases(aliases: Mapping[str, Sequence[str]]) -> dict[str, list[str]]:
    return {fake: list(forms) for fake, forms in aliases.items()}


def _key_data(
    key: Mapping[str, str], aliases: Mapping[str, Sequence[str]], sent: Mapping[str, Any] | None
) -> dict[str, Any]:
    """A key document; `sent` is the summary of the turns sent (none: a bare key)."""
    data = {"format": KEY_FORMAT, "version": KEY_VERSION, "key": dict(key), "aliases": _plain_aliases(aliases)}
    if sent:
        data["sent"] = dict(sent)
    return data


def _link_new(tmp: str, target: str) -> None:
    """Move tmp to target only if target does not exist, with no window for another writer."""
    try:
        os.link(tmp, target)  # fails with FileExistsError whatever else happens meanwhile
    except FileExistsError:
        raise FileExistsError(
            f"{target} exists; pass overwrite=True to replace it, or load it to continue that conversation"
        ) from None
    except OSError:
        # A file system without hard links: a plain check is the best it allows.
        if os.path.lexists(target):
            raise FileExistsError(
                f"{target} exists; pass overwrite=True to replace it, or load it to continue that conversation"
            ) from None
        os.replace(tmp, target)
        return
    os.unlink(tmp)


def _dump(data: object, f: Any) -> None:
    """Indented JSON, but a key document's summary of what was sent on one line:
    its lists hold a number per key entry, which indented would take a line each."""
    if not isinstance(data, dict) or "sent" not in data:
        json.dump(data, f, ensure_ascii=False, indent=2)
        f.write("\n")
        return
    f.write("{")
    for i, (name, value) in enumerate(data.items()):
        compact = name == "sent"
        body = json.dumps(value, ensure_ascii=False, indent=None if compact else 2,
                          separators=(",", ":") if compact else None)
        # Nested one level: strings escape their line breaks, so every one here is layout.
        f.write(("," if i else "") + "\n  " + json.dumps(name, ensure_ascii=False) + ": ")
        f.write(body.replace("\n", "\n  "))
    f.write("\n}\n")


def write_private_json(path: str | os.PathLike[str], data: object, *, overwrite: bool = True) -> None:
    """Write JSON to `path` with mode 0600, atomically: a key file holds personal data.

    Without `overwrite`, an existing file is left alone and FileExistsError raised.
    """
    target = os.fspath(path)
    if os.path.isdir(target):
        raise IsADirectoryError(f"{target} is a directory; give a file name for the key")
    directory = os.path.dirname(os.path.abspath(target))
    fd, tmp = tempfile.mkstemp(prefix=".quelt-key-", suffix=".tmp", dir=directory)  # created 0600
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            _dump(data, f)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600)
        if overwrite:
            os.replace(tmp, target)
        else:
            _link_new(tmp, target)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise
