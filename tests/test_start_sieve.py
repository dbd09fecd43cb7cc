"""Short texts sift the start positions of every pattern entry at once
(bitsets over the text); QUELT_PREFILTER=windows keeps each entry's own
windowed search and QUELT_PREFILTER=off the plain one. All three must give
the same redactions."""

import os
import random

import pytest
from corpus import prose, samples, server_logs
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact import Redactor

SHORT_LIMIT = 4096  # bytes: longer texts take the per-entry search anyway


def _redact(redactor, text, setting):
    old = os.environ.get("QUELT_PREFILTER")
    if setting is None:
        os.environ.pop("QUELT_PREFILTER", None)
    else:
        os.environ["QUELT_PREFILTER"] = setting
    try:
        r = redactor.redact(text)
    finally:
        if old is None:
            os.environ.pop("QUELT_PREFILTER", None)
        else:
            os.environ["QUELT_PREFILTER"] = old
    return r.text, dict(r.key), [(m.text, m.type, m.start, m.end, m.confidence) for m in r.entities]


def _agree(redactor, text, plain=False):
    sieved = _redact(redactor, text, None)
    assert sieved == _redact(redactor, text, "windows")
    if plain:
        assert sieved == _redact(redactor, text, "off")
    return sieved


def _messages():
    """Sentences of every type and locale, log lines and prose, alone and joined into
    texts of up to a few KB, some straddling the short-text limit."""
    rng = random.Random(5)
    pieces = [s.text for s in samples(per_cell=6, seed=3)]
    pieces += server_logs(lines=60, seed=4).splitlines()
    pieces += prose(size=6000, seed=2).split(". ")
    rng.shuffle(pieces)
    out = list(pieces[:300])
    while len(out) < 420:
        k = rng.choice([2, 5, 12, 30])
        out.append(rng.choice(["\n", " ", "，"]).join(rng.sample(pieces, k)))
    # Around the limit, in bytes: both sides of it run each search.
    filler = " ".join(pieces)
    for size in (SHORT_LIMIT - 1, SHORT_LIMIT, SHORT_LIMIT + 1):
        text = filler.encode()[:size].decode("utf-8", "ignore")
        out.append(text)
    return out


MESSAGES = _messages()


@pytest.mark.parametrize("config", [{"salt": 3}, {"salt": 3, "tables": "builtin"}], ids=["default", "builtin"])
def test_sieved_short_texts_agree_with_the_per_entry_searches(config):
    redactor = Redactor(**config)
    found = 0
    for i, text in enumerate(MESSAGES):
        found += len(_agree(redactor, text, plain=i % 7 == 0)[2])
    assert found > len(MESSAGES)  # the corpus does hold personal data


PIECES = st.one_of(
    st.text(alphabet="0123456789", min_size=1, max_size=19),
    st.text(alphabet="０１２３４５６７８９٠١٢", min_size=1, max_size=4),
    st.sampled_from(["+1 ", "+86", "(0)", "(555) ", "SSN ", "IBAN DE", "ip=", "手机", "身份证", "电话", "AB",
                     "ng", "E", "x", "K", "4111 1111 1111 1111", "192.168.", "@example.com", "a.b@c.de"]),
    st.sampled_from([" ", "-", ".", "/", ":", "：", "\n", "，", "é", "中", "\U0001F600", "#"]),
)


@settings(max_examples=300, deadline=None)
@given(st.lists(PIECES, max_size=60).map("".join))
def test_sieved_random_digit_texts_agree(text):
    _agree(Redactor(salt=1), text, plain=True)


@pytest.mark.parametrize("text", ["06995169951", "0", "4111111111111111", "+86 13812345678", "身份证11010519491231002X"])
def test_windows_reaching_past_the_end_of_a_short_text(text):
    # A window's digit count once read past the end of the text: the result changed from one
    # Redactor to the next.
    seen = [_agree(Redactor(salt=1), text) for _ in range(8)]
    assert all(s == seen[0] for s in seen)


def _placed(filler, at, number):
    """filler repeated to `at` bytes (cut back to a character boundary), then number, then filler."""
    head = (filler * (at // max(1, len(filler.encode())) + 2)).encode()[:at].decode("utf-8", "ignore")
    return head + number + filler * 3


# All-ASCII texts and texts with two-, three- and four-byte characters take different
# sieve paths; numbers straddle the 64-byte words of its bitsets and the 256- and
# 512-byte sizes where its rows grow.
@pytest.mark.parametrize("config", [{"salt": 2}, {"salt": 2, "tables": "builtin"}], ids=["default", "builtin"])
@pytest.mark.parametrize("filler", ["ab cd ", "é x ", "电话 ", "\U0001F600 ", "a中"], ids=["ascii", "2byte", "3byte", "4byte", "mixed"])
@pytest.mark.parametrize("at", [0, 1, 50, 60, 62, 63, 64, 65, 126, 127, 128, 240, 254, 255, 256, 510, 511, 512])
def test_sieve_paths_agree_around_word_and_row_sizes(config, filler, at):
    redactor = Redactor(**config)
    numbers = ["4111 1111 1111 1111", "+86 138 1234 5678", "DE89 3704 0044 0532 0130 00", "DE64090537359973099190",
               "12 34", "ip 10.0.0.1", "(555) 123-4567"]
    for number in numbers:
        _agree(redactor, _placed(filler, at, number), plain=True)


# Patterns that refuse some bytes before their start: each class must be read as
# the engine reads it, or the sieve would skip a start that matches.
LOOKBEHIND_PATTERNS = [
    r"(?<![A-Za-z0-9])[A-Z]\d{4}",
    r"(?<![\w.-])[a-z]{2}\d{3}",
    r"(?<![\d+])\+?\d{5}",
    r"(?<![]x])[A-Z]{2}\d{3}",
    r"(?<![\-.:])[0-9A-F]{2}:\d{3}",
    r"(?<![é中a-c])[a-z]\d{4}",
    r"(?<![一-龥_])[A-Z]\d{4}",
    r"(?<!\.)[A-Z]{1,2}\d{4}",
    r"(?<![^a-z])[A-Z]\d{4}",
    r"(?<![\s\d])[A-Z]\d{4}",
]
LOOKBEHIND_PIECES = st.one_of(
    st.text(alphabet="0123456789", min_size=1, max_size=6),
    st.text(alphabet="ABCEFXYZabcxyz", min_size=1, max_size=3),
    st.sampled_from([" ", "-", ".", ":", "+", "_", "]", "x", "é", "中", "一", "\n", "：", "\U0001F600"]),
)


# One Redactor a pattern: where two match the same span, one could hide the other's loss.
LOOKBEHIND_REDACTORS = [Redactor(salt=1, patterns=[{"type": "code", "pattern": p}]) for p in LOOKBEHIND_PATTERNS]


@settings(max_examples=200, deadline=None)
@given(st.lists(LOOKBEHIND_PIECES, max_size=50).map("".join))
def test_sieved_starts_after_refused_bytes_agree(text):
    for redactor in LOOKBEHIND_REDACTORS:
        _agree(redactor, text, plain=True)
