"""The engine's shortcuts for small inputs give what its general paths give."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from test_engine_differential import CONFIGS, TEXTS, _outcome

from quelt_redact import PatternMatch, Redactor, _engine

# Values that overlap, nest and repeat, in both scripts.
PIECES = ["4111 1111 1111 1111", "1111 1111", "E12345678", "12345678", "张伟先生", "李张伟先生", "伟先生在",
          "ab", "x", " ", "1", "Z", "，", "abcd", "bcde", "abcde", "aaaa", "aaaaa"]
# Values made of characters no piece holds: nine more than the small path
# takes reach the hashed search, 300 the automaton.
DUMMIES = [f"§§§§{chr(0x3041 + i)}" for i in range(300)]


@pytest.mark.parametrize("before", [False, True], ids=["values after", "values before"])
@pytest.mark.parametrize("n_dummies", [9, 300])
@given(st.lists(st.sampled_from(PIECES), max_size=24), st.data())
@settings(max_examples=200, deadline=None)
def test_repeat_values_of_few_values_match_the_larger_searches(n_dummies, before, pieces, data):
    text = "".join(pieces)
    spans, pos = [], 0
    for p in pieces:
        if len(p) >= 4 and data.draw(st.booleans()):
            spans.append(PatternMatch(p, data.draw(st.sampled_from(["t", "u"])), pos, pos + len(p)))
        pos += len(p)
    few = _engine.repeat_values(text, spans)
    # The same text and entities, beside enough distinct values to take a larger search:
    # before the text, its last bytes end the whole text too.
    dummies = DUMMIES[:n_dummies]
    block = " ".join(dummies)
    shift = len(block) + 1 if before else 0
    padded = block + "\n" + text if before else text + "\n" + block
    at = 0 if before else len(text) + 1
    extra = []
    for d in dummies:
        extra.append(PatternMatch(d, "t", at, at + len(d)))
        at += len(d) + 1
    moved = [PatternMatch(m.text, m.type, m.start + shift, m.end + shift) for m in spans]
    many = _engine.repeat_values(padded, moved + extra)
    assert few == [PatternMatch(m.text, m.type, m.start - shift, m.end - shift, m.confidence)
                   for m in many if m.type != "t" or not m.text.startswith("§")]


@pytest.mark.parametrize("n_dummies", [0, 9, 300])
def test_repeat_values_finds_a_copy_that_ends_the_text(n_dummies):
    block = " ".join(DUMMIES[:n_dummies])
    text = block + " abcd, abcd"
    first = len(block) + 1
    extra, at = [], 0
    for d in DUMMIES[:n_dummies]:
        extra.append(PatternMatch(d, "t", at, at + len(d)))
        at += len(d) + 1
    out = _engine.repeat_values(text, extra + [PatternMatch("abcd", "u", first, first + 4)])
    assert [(m.start, m.end) for m in out if m.type == "u"] == [(first, first + 4), (len(text) - 4, len(text))]


@pytest.mark.parametrize("config", [c for c in CONFIGS if not {"detectors", "fakers"} & set(CONFIGS[c])])
def test_redact_without_a_key_matches_redact_with_an_empty_one(config):
    # Without key, detectors or fakers, redact calls the engine with the text alone.
    redactor = Redactor(**CONFIGS[config])
    for text in TEXTS:
        assert _outcome(redactor, text) == _outcome(redactor, text, {}), text
