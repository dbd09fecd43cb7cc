"""Streaming restore: any split of an answer restores to what the whole does."""

import asyncio
import threading

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact import Conversation, Redactor, _engine

KEY = {
    "19999000001": "13812345678",
    "1999900000123": "longer",
    "user12345@example.com": "li@corp.cn",
    "P-00001": "I",
    "(555) 555-0123": "(415) 555-2671",
    "-7": "minus seven",
    "张三": "王伟",
}
ALIASES = {"张三": ["Zhang San"]}

# Pieces an answer is made of: fakes in rewritten forms, near misses, markers, verbs.
PIECES = [
    "19999000001", "199 9900 0001", "199-9900-0001", "１９９９９０００００１", "+86", "0086 ", "9",
    "1999900000123", "19999", "USER12345@EXAMPLE.COM", "user12345@example.com", "x", ".cn",
    "P-00001", " is ", " has ", "I does", "(555) 555-0123", "555-555-0123", "3-7", "-",
    "张三", "Zhang San", "ⓕ", "ⓕⓕ", " ", "\n", ".", "abc", "电话", "，",
]

answers = st.lists(st.sampled_from(PIECES), max_size=30).map("".join)


def split(text, cuts):
    points = sorted({c % (len(text) + 1) for c in cuts})
    out, prev = [], 0
    for p in points:
        out.append(text[prev:p])
        prev = p
    out.append(text[prev:])
    return out


@pytest.fixture(scope="module", params=[None, "circled_f"])
def restorer(request):
    return _engine.Restorer(KEY, ALIASES, ["call 19999000001"], request.param)


@settings(max_examples=300, deadline=None)
@given(text=answers, cuts=st.lists(st.integers(min_value=0), max_size=12))
def test_any_split_restores_like_the_whole(text, cuts):
    for marker in (None, "circled_f"):
        restorer = _engine.Restorer(KEY, ALIASES, ["call 19999000001"], marker)
        stream = restorer.stream()
        out = "".join(stream.feed(chunk) for chunk in split(text, cuts)) + stream.finish()
        assert out == restorer.restore(text)


@settings(max_examples=100, deadline=None)
@given(text=answers)
def test_one_character_at_a_time(text):
    restorer = _engine.Restorer(KEY, ALIASES)
    stream = restorer.stream()
    out = []
    for ch in text:
        out.append(stream.feed(ch))
        # Never more held back than the longest written form and a little context.
        assert stream.held() <= 3 * len("user12345@example.com") + 16
    out.append(stream.finish())
    assert "".join(out) == restorer.restore(text)


def test_text_is_handed_on_as_soon_as_it_is_settled(restorer):
    stream = restorer.stream()
    assert stream.feed("Hello there, ") == "Hello there, "
    assert stream.feed("call 1999") == "call "  # may still become a fake
    assert stream.feed("9000001 now") == "13812345678 now"
    assert stream.finish() == ""


def test_a_stream_can_take_a_new_answer_after_finish(restorer):
    stream = restorer.stream()
    stream.feed("1999900")
    assert stream.finish() == "1999900"
    assert stream.feed("19999000001.") + stream.finish() == "13812345678."


@pytest.mark.parametrize("first", ["abc", "P-00001 is here", "ok I"])
def test_an_answer_after_finish_repairs_its_first_verb(restorer, first):
    # The last character of the answer before used to count as the one before this "I".
    stream = restorer.stream()
    for _ in range(2):
        got = "".join(stream.feed(c) for c in first) + stream.finish()
        assert got == restorer.restore(first)
        got = "".join(stream.feed(c) for c in "P-00001 is here") + stream.finish()
        assert got == restorer.restore("P-00001 is here") == "I am here"


def test_redaction_and_conversation_streams():
    redaction = Redactor(salt=9).redact("我的手机号是13812345678")
    fake = next(r for r, o in redaction.key.items() if o == "13812345678")
    chunks = ["您的号码是 ", fake[:4], " ", fake[4:8], " ", fake[8:], "。"]
    assert "".join(redaction.restore_stream(chunks)) == redaction.restore("".join(chunks))
    assert "13812345678" in "".join(redaction.restore_stream(iter(chunks)))

    conv = Conversation(Redactor(salt=9))
    conv.redact("我的手机号是13812345678")
    assert "".join(conv.restore_stream(chunks)) == "您的号码是 13812345678。"

    async def produce():
        for c in chunks:
            yield c

    async def consume(stream):
        return "".join([piece async for piece in stream])

    assert asyncio.run(consume(redaction.arestore_stream(produce()))) == "您的号码是 13812345678。"
    assert asyncio.run(consume(conv.arestore_stream(produce()))) == "您的号码是 13812345678。"


def test_stream_arguments_are_checked():
    redaction = Redactor(salt=9).redact("手机13812345678")
    with pytest.raises(TypeError, match="iterable"):
        redaction.restore_stream(5)
    with pytest.raises(TypeError, match="async iterable"):
        redaction.arestore_stream(["a"])
    with pytest.raises(TypeError, match="a chunk must be a str"):
        list(redaction.restore_stream(["a", b"b"]))
    with pytest.raises(TypeError):
        _engine.RestoreStream()


def test_streams_are_independent_across_threads():
    restorer = _engine.Restorer(KEY)
    text = "call 199 9900 0001 or P-00001 is; " * 200
    expected = restorer.restore(text)
    results = []

    def worker():
        s = restorer.stream()
        results.append("".join(s.feed(text[i : i + 7]) for i in range(0, len(text), 7)) + s.finish())

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 4
