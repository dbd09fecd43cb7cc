"""Internal errors: the native exception keeps its BaseException contract,
and the public API hands callers an ordinary quelt_redact.InternalError."""

import asyncio
import threading

import pytest

import quelt_redact
from quelt_redact import Conversation, Redactor, _core, _engine


def test_the_native_class_is_a_base_exception_and_the_public_one_an_exception():
    assert issubclass(_core.InternalError, BaseException) and not issubclass(_core.InternalError, Exception)
    assert issubclass(quelt_redact.InternalError, RuntimeError)


class _BrokenRestorer:
    def __init__(self, *args, **kwargs):
        pass

    def _broken(self, *args):
        raise _core.InternalError("broken")

    def take_record(self):
        return None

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


class _BrokenStream:
    def __init__(self, where):
        self.where = where

    def feed(self, chunk):
        if self.where == "feed":
            raise _core.InternalError("broken")
        return chunk

    def finish(self):
        raise _core.InternalError("broken")


def _stream_restorer(where):
    class Restorer:
        def __init__(self, *args, **kwargs):
            if where == "build":
                raise _core.InternalError("broken")

        def take_record(self):
            return None

        def stream(self):
            return _BrokenStream(where)

        def restore_stream(self, chunks):
            stream = self.stream()
            yield from (stream.feed(chunk) for chunk in chunks)
            yield stream.finish()

    return Restorer


async def _chunks():
    for chunk in ("手机", "1999"):
        yield chunk


def _drain_async(stream):
    async def go():
        return [chunk async for chunk in stream]

    return asyncio.run(go())


@pytest.mark.parametrize("where", ["build", "feed", "finish"])
@pytest.mark.parametrize("owner", ["redaction", "conversation"])
def test_streamed_restores_convert_it(monkeypatch, where, owner):
    conv = Conversation(Redactor(salt=1))
    redaction = conv.redact("手机13812345678")
    target = redaction if owner == "redaction" else conv
    monkeypatch.setattr(_engine, "Restorer", _stream_restorer(where))
    for run in (
        lambda: list(target.restore_stream(["手机", "1999"])),
        lambda: _drain_async(target.arestore_stream(_chunks())),
    ):
        with pytest.raises(quelt_redact.InternalError, match="^internal error in quelt_redact: broken$") as info:
            run()
        assert isinstance(info.value.__cause__, _core.InternalError)


def test_a_converted_stream_still_restores_and_closes_early():
    redaction = Redactor(salt=1).redact("手机13812345678")
    fake = redaction.text[2:]
    chunks = ["您好 ", fake[:4], fake[4:], " 再见"]
    assert "".join(redaction.restore_stream(chunks)) == "您好 13812345678 再见"

    async def gen():
        for chunk in chunks:
            yield chunk

    assert "".join(_drain_async(redaction.arestore_stream(gen()))) == "您好 13812345678 再见"
    stream = redaction.restore_stream(iter(chunks))
    assert next(stream) == "您好 "
    stream.close()
    # A second step from another thread is still refused as the stream documents it.
    entered, release = threading.Event(), threading.Event()

    def slow():
        yield "a "
        entered.set()
        release.wait(10)
        yield "b"

    stream = redaction.restore_stream(slow())
    assert next(stream) == "a "
    worker = threading.Thread(target=lambda: next(stream))
    worker.start()
    assert entered.wait(10)
    with pytest.raises(RuntimeError, match="already running"):
        next(stream)
    release.set()
    worker.join()
