"""Key data: the replacement -> original mapping, read-only views of it, and key files."""

from __future__ import annotations

import json
import os
import tempfile
from collections.abc import Mapping, Sequence
from typing import Any, Final, NoReturn

KEY_FORMAT: Final = "quelt-redact-key"
KEY_VERSION: Final = 2
# Version 1 documents kept every redacted text; they still load.
READABLE_VERSIONS: Final = (1, 2)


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
    return {replacement: original for replacement, original in key.items() if replacement}


def _plain_aliases(aliases: Mapping[str, Sequence[str]]) -> dict[str, list[str]]:
    return {fake: list(forms) for fake, forms in aliases.items()}


def _key_data(
    key: Mapping[str, str], aliases: Mapping[str, Sequence[str]], counts: Mapping[str, int], reserved: int
) -> dict[str, Any]:
    """The document: the key, and what the answer check needs of the text sent (not the text itself)."""
    return {
        "format": KEY_FORMAT,
        "version": KEY_VERSION,
        "key": dict(key),
        "aliases": _plain_aliases(aliases),
        "sent": {"counts": dict(counts), "reserved_values": reserved},
    }


def write_private_json(path: str | os.PathLike[str], data: object) -> None:
    """Write JSON to `path` with mode 0600, replacing it atomically: a key file holds personal data."""
    target = os.fspath(path)
    if os.path.isdir(target):
        raise IsADirectoryError(f"{target} is a directory; give a file name for the key")
    directory = os.path.dirname(os.path.abspath(target))
    fd, tmp = tempfile.mkstemp(prefix=".quelt-key-", suffix=".tmp", dir=directory)  # created 0600
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False, indent=2)
            f.write("\n")
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600)
        os.replace(tmp, target)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise
