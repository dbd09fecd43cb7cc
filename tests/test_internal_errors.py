"""Internal errors: the native exception keeps its BaseException contract,
and the public API hands callers an ordinary quelt_redact.InternalError."""

import pytest

import quelt_redact
from quelt_redact import Conversation, Redactor, _core, _engine


def test_the_native_class_is_a_base_exception_and_the_public_one_an_exception():
    assert issubclass(_core.InternalError, BaseException) and not issubclass(_core.InternalError, Exception)
    assert issubclass(quelt_redact.InternalError, RuntimeError)


class _BrokenRestorer:
    def __init__(self, *args):
        pass

    def _broken(self, *args):
        raise _core.InternalError("broken")

    restore = report = check = _broken


class _BrokenEngine:
    def __getattr__(self, name):
        def broken(*args, **kwargs):
            raise _core.InternalError("broken")

        return broken


@pytest.mark.parametrize("name", ["restorer", "match_patterns", "engine"])
def test_every_public_path_converts_it(monkeypatch, name):
    def broken(*args, **kwargs):
        raise _core.InternalError("broken")

    calls = {
        "restorer": [
            lambda: Redactor(salt=1).redact("手机13812345678").restore("x"),
            lambda: Redactor(salt=1).redact("手机13812345678").restore_report("x"),
            lambda: Redactor(salt=1).redact("手机13812345678").check("x"),
            lambda: Conversation(Redactor(salt=1)).restore("x"),
            lambda: Conversation(Redactor(salt=1)).restore_report("x"),
            lambda: Conversation(Redactor(salt=1)).check("x"),
        ],
        "match_patterns": [lambda: Redactor(patterns=[{"type": "t", "pattern": "x"}])],
        "engine": [lambda: Redactor(salt=1).redact("x"), lambda: Conversation(Redactor(salt=1)).redact("x"),
                   lambda: Redactor(salt=1).redact_many(["x", "y"])],
    }
    if name == "restorer":
        monkeypatch.setattr(_engine, "Restorer", _BrokenRestorer)
    elif name == "engine":
        monkeypatch.setattr(Redactor, "_compile", lambda self: _BrokenEngine())
    else:
        monkeypatch.setattr(_core, name, broken)
    for call in calls[name]:
        with pytest.raises(quelt_redact.InternalError, match="^internal error in quelt_redact: broken$"):
            call()
