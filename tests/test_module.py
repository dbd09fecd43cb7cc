"""The module frame: contents, calling conventions, argument errors."""

import inspect
import pathlib

import pytest

from quelt_redact import _core

CLASSES = {"PatternMatch", "PseudonymGenerator", "ShakeRng"}


def test_module_is_abi3_build():
    assert pathlib.Path(_core.__file__).name.endswith(".abi3.so")


def test_all_lists_48_entries_classes_and_builtins():
    assert len(_core.__all__) == 48
    assert len(set(_core.__all__)) == 48
    assert _core.__all__[:3] == ["PatternMatch", "match_patterns", "builtin_patterns"]
    assert _core.__all__[-1] == "rfc7042_mac_prefix"
    for name in _core.__all__:
        obj = getattr(_core, name)
        if name in CLASSES:
            assert isinstance(obj, type)
        else:
            assert inspect.isbuiltin(obj), name
            assert obj.__module__ == "quelt_redact._core"
            assert obj.__name__ == name


def test_every_entry_has_text_signature_docstring():
    for name in _core.__all__:
        obj = getattr(_core, name)
        assert obj.__text_signature__ is not None, name
        assert obj.__doc__, name


def test_exception_classes_are_attributes_outside_all():
    assert {"InternalError", "UniqueFakeError"}.isdisjoint(_core.__all__)
    assert issubclass(_core.InternalError, BaseException) and not issubclass(_core.InternalError, Exception)
    assert issubclass(_core.UniqueFakeError, ValueError)
    from quelt_redact._core import InternalError, UniqueFakeError  # importable by name

    assert (InternalError, UniqueFakeError) == (_core.InternalError, _core.UniqueFakeError)
