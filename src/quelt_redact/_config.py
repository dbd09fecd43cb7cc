"""Reading a Redactor's settings from a TOML file, checked key by key.

The salt never appears in the file: `salt_env` names the environment
variable that holds it.
"""

from __future__ import annotations

import math
import os
import re
import sys
from collections.abc import Callable, Mapping
from typing import Any, Final

from ._lists import PatternSource, read_allow, read_deny
from ._options import SALT_ENV, STRATEGIES, _read_languages, _read_pattern, _read_strategy


class ConfigError(ValueError):
    """A configuration file that cannot be used; the message names the file, the key and the fix."""

    def __init__(self, path: str, key: str | None, problem: str) -> None:
        self.path = path
        self.key = key
        super().__init__(f"{path}: {key}: {problem}" if key else f"{path}: {problem}")


_ENV_NAME: Final = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def _str_list(value: object) -> bool:
    return isinstance(value, list) and all(isinstance(v, str) for v in value)


def _str_lists_by_type(value: object) -> bool:
    return _str_list(value) or (isinstance(value, dict) and all(_str_list(v) for v in value.values()))


# key -> (shape check, what the key must hold, written as the fix)
_SHAPES: Final[dict[str, tuple[Callable[[object], bool], str]]] = {
    "languages": (lambda v: isinstance(v, str) or _str_list(v), 'a list of table keys, e.g. languages = ["zh", "en"]'),
    "strategies": (lambda v: isinstance(v, dict),
                   'a table of entity type to strategy, e.g. [strategies] phone = "mask"'),
    "min_confidence": (lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
                       "a number from 0 to 1, e.g. min_confidence = 0.5"),
    "keep_whitelist": (_str_list, 'a list of strings, e.g. keep_whitelist = ["I", "me"]'),
    "tables": (lambda v: v in ("default", "builtin"), 'one of "default" and "builtin", e.g. tables = "builtin"'),
    "self_reference": (lambda v: isinstance(v, bool), "true or false, e.g. self_reference = true"),
    "patterns": (lambda v: isinstance(v, list) and all(isinstance(p, dict) for p in v),
                 "an array of tables: [[patterns]] with type = ... and pattern = '...'"),
    "allow": (_str_list, 'a list of exact strings, e.g. allow = ["400-800-1234"]'),
    "allow_patterns": (_str_list, "a list of regular expressions, e.g. allow_patterns = ['support@acme\\.example']"),
    "deny": (_str_lists_by_type,
             'a list of exact strings (type custom), or a table of entity type to such lists, '
             'e.g. deny = ["Project Falcon"] or [deny] project = ["Falcon"]'),
    "deny_patterns": (_str_lists_by_type,
                      "a list of regular expressions, or a table of entity type to such lists"),
    "allow_files": (_str_list, 'a list of text files, one value per line, e.g. allow_files = ["allow.txt"]'),
    "deny_files": (_str_lists_by_type,
                   'a list of text files, one term per line (type custom), or a table of entity type '
                   'to such lists, e.g. [deny_files] project = ["projects.txt"]'),
    "salt_env": (lambda v: isinstance(v, str) and _ENV_NAME.fullmatch(v) is not None,
                 'the NAME of the environment variable holding the salt, e.g. salt_env = "MY_APP_SALT"'),
}
KEYS: Final = tuple(_SHAPES)


def _toml_type(value: object) -> str:
    names = {bool: "a boolean", int: "an integer", float: "a float", str: "a string", list: "an array",
             dict: "a table"}
    return names.get(type(value), type(value).__name__)


def _merge_terms(exact: object, patterns: object) -> object:
    """deny and deny_patterns (or allow and allow_patterns) as one argument of the Redactor."""
    def tagged(values: object) -> list[str]:
        return [PatternSource(v) for v in values]  # type: ignore[union-attr]

    if isinstance(exact, dict) or isinstance(patterns, dict):
        out: dict[str, list[str]] = {}
        for values, make in ((exact, list), (patterns, tagged)):
            if isinstance(values, dict):
                for type_, terms in values.items():
                    out.setdefault(type_, []).extend(make(terms))
            elif values:
                out.setdefault("custom", []).extend(make(values))
        return out
    return [*(exact or []), *tagged(patterns or [])]


def read_config(path: str | os.PathLike[str]) -> dict[str, Any]:
    """The Redactor keyword arguments that a configuration file gives; raises ConfigError."""
    # Imported here: the parser costs milliseconds at every start of the command line.
    if sys.version_info >= (3, 11):
        import tomllib
    else:  # pragma: no cover - exercised on Python 3.10 only
        import tomli as tomllib

    name = os.fspath(path)
    try:
        with open(name, "rb") as f:
            data = tomllib.load(f)
    except OSError as exc:
        raise ConfigError(name, None, f"cannot read it: {exc.strerror or exc}") from None
    except UnicodeDecodeError:
        raise ConfigError(name, None, "not UTF-8; save it as UTF-8 TOML") from None
    except tomllib.TOMLDecodeError as exc:
        raise ConfigError(name, None, f"not valid TOML ({exc}); fix the syntax there") from None

    from ._types import nearest

    for key, value in data.items():
        if key == "salt":
            raise ConfigError(
                name, key, "the salt must not be stored in a file; keep it in an environment variable "
                'and name that variable here with salt_env = "MY_APP_SALT"'
            )
        if key not in _SHAPES:
            close = nearest(key, KEYS)
            hint = f"did you mean {close!r}?" if close else f"known keys: {', '.join(KEYS)}"
            raise ConfigError(name, key, f"unknown key; {hint}")
        check, wanted = _SHAPES[key]
        if not check(value):
            raise ConfigError(name, key, f"got {_toml_type(value)}; write {wanted}")

    kwargs: dict[str, Any] = {}

    def checked(key: str, read: Callable[[], Any]) -> Any:
        try:
            return read()
        except (TypeError, ValueError) as exc:
            raise ConfigError(name, key, str(exc)) from None

    if "languages" in data:
        kwargs["languages"] = checked("languages", lambda: _read_languages(data["languages"]))
    if "min_confidence" in data:
        value = data["min_confidence"]
        if math.isnan(value) or not 0 <= value <= 1:
            raise ConfigError(name, "min_confidence", f"{value} is outside 0 to 1; write {_SHAPES['min_confidence'][1]}")
        kwargs["min_confidence"] = float(value)
    if "keep_whitelist" in data:
        kwargs["keep_whitelist"] = data["keep_whitelist"]
    for key in ("tables", "self_reference"):
        if key in data:
            kwargs[key] = data[key]
    for i, spec in enumerate(data.get("patterns", [])):
        checked(f"patterns[{i}]", lambda: _read_pattern(i, spec))
    if "patterns" in data:
        kwargs["patterns"] = data["patterns"]
    for type_, spec in data.get("strategies", {}).items():
        if isinstance(spec, str) and spec not in STRATEGIES:
            close = nearest(spec, STRATEGIES)
            hint = f"did you mean {close!r}?" if close else f"choose one of {', '.join(sorted(STRATEGIES))}"
            raise ConfigError(name, f"strategies.{type_}", f"unknown strategy {spec!r}; {hint}")
        checked(f"strategies.{type_}", lambda: _read_strategy(type_, spec))
    if "strategies" in data:
        kwargs["strategies"] = data["strategies"]
    folder = os.path.dirname(os.path.abspath(name))

    def lines(key: str, files: list[str]) -> list[str]:
        out: list[str] = []
        for file in files:
            path = os.path.join(folder, file)
            try:
                with open(path, encoding="utf-8") as f:
                    out.extend(line.strip() for line in f if line.strip())
            except OSError as exc:
                raise ConfigError(
                    name, key, f"cannot read {path}: {exc.strerror or exc}; relative paths start at this "
                    "file's folder"
                ) from None
            except UnicodeDecodeError:
                raise ConfigError(name, key, f"{path} is not UTF-8 text; convert it first") from None
        return out

    if "allow_files" in data:
        data["allow"] = [*data.get("allow", []), *lines("allow_files", data["allow_files"])]
    if "deny_files" in data:
        files, deny = data["deny_files"], data.get("deny", [])
        if isinstance(files, dict) or isinstance(deny, dict):
            merged = dict(deny) if isinstance(deny, dict) else ({"custom": list(deny)} if deny else {})
            by_type = files if isinstance(files, dict) else {"custom": files}
            for type_, paths in by_type.items():
                merged[type_] = [*merged.get(type_, []), *lines("deny_files", paths)]
            data["deny"] = merged
        else:
            data["deny"] = [*deny, *lines("deny_files", files)]
    if "allow" in data or "allow_patterns" in data:
        allow = _merge_terms(data.get("allow"), data.get("allow_patterns"))
        checked("allow_patterns" if data.get("allow_patterns") else "allow", lambda: read_allow(allow))  # type: ignore[arg-type]
        kwargs["allow"] = allow
    if "deny" in data or "deny_patterns" in data:
        deny = _merge_terms(data.get("deny"), data.get("deny_patterns"))
        checked("deny_patterns" if data.get("deny_patterns") else "deny", lambda: read_deny(deny))  # type: ignore[arg-type]
        kwargs["deny"] = deny
    if "salt_env" in data:
        variable = data["salt_env"]
        secret = os.environ.get(variable)
        if not secret:
            raise ConfigError(
                name, "salt_env", f"the environment variable {variable} is not set or empty; export it "
                f"before running, or remove salt_env to use ${SALT_ENV} (else a fresh random salt)"
            )
        kwargs["salt"] = secret
    return kwargs


def redactor_error(path: str | os.PathLike[str], exc: Exception) -> ConfigError:
    """A Redactor's complaint about a file's combined settings, with the key it most likely concerns."""
    message = str(exc)
    key = next((k for k in ("strategies", "patterns", "deny", "allow", "languages", "keep_whitelist")
                if k in message), None)
    return ConfigError(os.fspath(path), key, message)
