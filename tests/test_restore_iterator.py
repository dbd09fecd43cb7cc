"""The native iterator behind restore_stream: same pieces as a fed stream, errors as they come."""

import asyncio
import gc
import threading

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact import Redactor, _engine
from test_restore_stream import ALIASES, KEY, answers, split

RESTORERS = {m: _engine.Restorer(KEY, ALIASES, ["call 19999000001"], m) for m in (None, "circled_f")}


class Boom(Exception):
    pass


def fed_pieces(restorer, chunks, finish=True):
    """The non-empty outputs of a RestoreStream fed the same chunks: what the iterator must hand out."""
    stream = restorer.stream()
    out = [stream.feed(c) for c in chunks] + ([stream.finish()] if finish else [])
    return [p for p in out if p]


chunkings = st.one_of(
    st.lists(st.integers(min_value=0), max_size=12).map(lambda cuts: ("cuts", cuts)),
    st.just(("chars", None)),
)


def chunk(text, how):
    kind, cuts = how
    return list(text) if kind == "chars" else split(text, cuts)


@settings(max_examples=300, deadline=None)
@given(text=answers, how=chunkings, marker=st.sampled_from([None, "circled_f"]))
def test_pieces_equal_a_fed_stream_and_join_to_the_whole_restore(text, how, marker):
    restorer = RESTORERS[marker]
    chunks = chunk(text, how)
    pieces = list(restorer.restore_stream(iter(chunks)))
    assert pieces == fed_pieces(restorer, chunks)
    assert "".join(pieces) == restorer.restore(text)
    assert all(type(p) is str and p for p in pieces)


# Chunks, and what each step hands on: held only while it may still be a replacement.
RELEASE = [
    (["the 1999", "9000001 now"], ["the ", "13812345678 now", ""]),
    (["call us", "er1", "2345@ex", "ample.com ok"], ["call ", "", "", "li@corp.cn ok", ""]),
    (["USER1", "2345@EX", "AMPLE.COM", ".cn x"], ["", "", "", "USER12345@EXAMPLE.COM.cn x", ""]),
    (["199 99", "00 0001", "."], ["", "", "", "13812345678."]),
    (["x1999", "9000001", " y"], ["x", "", "19999000001 y", ""]),
    (["１９９", "９９０００００１ end"], ["", "13812345678 end", ""]),
    (["P-", "00001 is here"], ["", "", "I am here"]),
    (["see 19999000001", "23 and 19999000001", "."], ["see ", "longer and ", "", "13812345678."]),
    (["a-", "b 1", "9", "999000001;"], ["a", "-b ", "", "13812345678;", ""]),
    (["Zhang ", "San said"], ["", "王伟 said", ""]),
]


@pytest.mark.parametrize("chunks, steps", RELEASE)
def test_each_step_hands_on_what_is_settled(chunks, steps):
    restorer = RESTORERS[None]
    stream = restorer.stream()
    assert [stream.feed(c) for c in chunks] + [stream.finish()] == steps
    assert list(restorer.restore_stream(chunks)) == [p for p in steps if p]


@settings(max_examples=200, deadline=None)
@given(text=answers, how=chunkings, at=st.integers(min_value=0))
def test_an_error_from_the_source_comes_through_unchanged_after_what_was_settled(text, how, at):
    restorer = RESTORERS[None]
    chunks = chunk(text, how)
    at %= len(chunks) + 1
    error = Boom("source failed")

    def source():
        yield from chunks[:at]
        raise error

    it = restorer.restore_stream(source())
    got = []
    with pytest.raises(Boom) as caught:
        for piece in it:
            got.append(piece)
    assert caught.value is error
    # Everything settled before the failure was handed out, and no held-back tail.
    assert got == fed_pieces(restorer, chunks[:at], finish=False)
    assert list(it) == []  # ended, like a generator that raised


def test_a_chunk_that_is_not_text_is_refused_clearly_and_ends_the_stream():
    it = RESTORERS[None].restore_stream(["Hello ", b"bytes", "more"])
    assert next(it) == "Hello "
    with pytest.raises(TypeError, match=r"a chunk must be a str, not bytes; decode it first"):
        next(it)
    assert list(it) == []
    with pytest.raises(TypeError, match=r"a chunk must be a str, not int$"):
        list(RESTORERS[None].restore_stream([3]))
    with pytest.raises(UnicodeEncodeError):
        list(RESTORERS[None].restore_stream(["ok", "\ud800"]))
    with pytest.raises(TypeError):
        RESTORERS[None].restore_stream(5)
    with pytest.raises(TypeError):
        _engine.RestoreIterator()


def test_text_subclasses_come_back_as_plain_str():
    class Text(str):
        pass

    pieces = list(RESTORERS[None].restore_stream([Text("plain words "), Text("19999000001"), Text(".")]))
    assert "".join(pieces) == "plain words 13812345678."
    assert all(type(p) is str for p in pieces)


def test_long_chunks_restore_like_the_whole():
    # Chunks past the size at which the core runs without the interpreter lock.
    text = "call 199 9900 0001 or USER12345@EXAMPLE.COM; I has " * 2000
    restorer = RESTORERS["circled_f"]
    chunks = [text[:40_000], text[40_000:40_003], text[40_003:]]
    assert "".join(restorer.restore_stream(chunks)) == restorer.restore(text)


def test_an_abandoned_or_closed_iterator_lets_its_source_go():
    closed = []

    def source():
        try:
            while True:
                yield "call 19999"
        finally:
            closed.append(True)

    it = RESTORERS[None].restore_stream(source())
    assert next(it) == "call "
    it.close()
    assert closed == [True]
    assert list(it) == []
    it.close()  # twice is fine

    it = RESTORERS[None].restore_stream(source())
    next(it)
    del it
    gc.collect()
    assert closed == [True, True]


def test_a_cycle_through_the_source_is_collected():
    finalized = []

    class Source:
        def __iter__(self):
            return self

        def __next__(self):
            return "x"

        def __del__(self):
            finalized.append(True)

    src = Source()
    src.it = RESTORERS[None].restore_stream(src)
    assert next(src.it) == "x"
    del src
    gc.collect()
    assert finalized == [True]


def test_one_step_at_a_time_across_threads_and_from_the_source():
    entered, release = threading.Event(), threading.Event()

    def slow_source():
        yield "first "
        entered.set()
        release.wait(10)  # another thread steps in while this one waits
        yield "second"

    it = RESTORERS[None].restore_stream(slow_source())
    assert next(it) == "first "
    results = []
    worker = threading.Thread(target=lambda: results.append(next(it)))
    worker.start()
    assert entered.wait(10)
    with pytest.raises(RuntimeError, match="already running"):
        next(it)
    with pytest.raises(RuntimeError, match="already running"):
        it.close()
    release.set()
    worker.join()
    assert results == ["second"]
    assert list(it) == []

    def reentrant():
        yield "a"
        next(holder[0])  # the iterator asked for more from inside its own step
        yield "b"

    holder = [RESTORERS[None].restore_stream(reentrant())]
    assert next(holder[0]) == "a"
    with pytest.raises(RuntimeError, match="already running"):
        next(holder[0])
    assert list(holder[0]) == []


def test_threads_sharing_one_iterator_never_lose_or_repeat_text():
    text = "call 199 9900 0001 or P-00001 is; " * 300
    restorer = _engine.Restorer(KEY)
    chunks = [text[i : i + 3] for i in range(0, len(text), 3)]
    it = restorer.restore_stream(chunks)
    got, lock = [], threading.Lock()

    def worker():
        for piece in it:
            with lock:
                got.append(piece)

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    # Steps do not overlap (the lock is held for token-sized ones), so pieces
    # come out whole; their order across threads is the order they were taken.
    assert sorted(got) == sorted(fed_pieces(restorer, chunks))


@settings(max_examples=100, deadline=None)
@given(text=answers, how=chunkings, at=st.integers(min_value=0))
def test_async_streams_restore_like_the_whole_and_pass_errors_on(text, how, at):
    redaction = Redactor(salt=9).redact("call 13812345678")
    chunks = chunk(text, how)
    at %= len(chunks) + 1

    async def produce(upto, fail):
        for c in chunks[:upto]:
            yield c
        if fail:
            raise Boom("source failed")

    async def consume(stream):
        got = []
        try:
            async for piece in stream:
                got.append(piece)
        except Boom:
            return got, True
        return got, False

    got, failed = asyncio.run(consume(redaction.arestore_stream(produce(len(chunks), False))))
    assert not failed and "".join(got) == redaction.restore(text)
    got, failed = asyncio.run(consume(redaction.arestore_stream(produce(at, True))))
    assert failed
    assert redaction.restore("".join(chunks[:at])).startswith("".join(got))
