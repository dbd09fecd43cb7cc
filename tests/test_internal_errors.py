"""Internal errors: the native exception keeps its BaseException contract,
and the public API hands callers an ordinary quelt_redact.InternalError."""

import sys
import types

import pytest

import quelt_redact
from quelt_redact import Conversation, Redactor, _core, _engine


def test_the_native_class_is_a_base_exception_and_the_public_one_an_exception():
    assert issubclass(_core.InternalError, BaseException) and not issubclass(_core.InternalError, Exception)
    assert issubclass(quelt_redact.InternalError, RuntimeError)


@pytest.fixture
def broken_random(monkeypatch):
    module = types.ModuleType("random")

    class Random:
        def __init__(self, seed):
            pass

        def randint(self, a, b):
            raise OSError("no entropy")

    module.Random = Random
    monkeypatch.setitem(sys.modules, "random", module)


def test_a_failing_random_source_reaches_callers_as_an_ordinary_exception(broken_random):
    redactor = Redactor(salt=1, strategies={"phone": "pseudonym"})
    for call in (redactor.redact, Conversation(redactor).redact):
        try:
            call("手机13812345678")
        except Exception as exc:  # what a caller's ordinary handler sees
            assert type(exc) is quelt_redact.InternalError
            assert "random.Random.randint failed" in str(exc)
            assert isinstance(exc.__cause__, _core.InternalError)
        else:
            pytest.fail("no error")


class _BrokenRestorer:
    def __init__(self, *args):
        pass

    def _broken(self, *args):
        raise _core.InternalError("broken")

    restore = report = check = _broken


@pytest.mark.parametrize("name", ["restorer", "match_patterns", "normalize_text"])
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
        "normalize_text": [lambda: Redactor(salt=1).redact("x"), lambda: Redactor(salt=1).detect("x")],
    }
    if name == "restorer":
        monkeypatch.setattr(_engine, "Restorer", _BrokenRestorer)
    else:
        monkeypatch.setattr(_core, name, broken)
    for call in calls[name]:
        with pytest.raises(quelt_redact.InternalError, match="^internal error in quelt_redact: broken$"):
            call()
