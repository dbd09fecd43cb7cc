"""The engine's shortcuts for small inputs give what its general paths give."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from test_engine_differential import CONFIGS, TEXTS, _outcome

from quelt_redact import PatternMatch, Redactor, _engine

# Values that overlap, nest and repeat, in both scripts.
PIECES = ["4111 1111 1111 1111", "1111 1111", "E12345678", "12345678", "张伟先生", "李张伟先生", "伟先生在",
          "ab", "x", " ", "1", "Z", "，", "abcd", "bcde", "abcde", "aaaa", "aaaaa"]
# Nine more values than the small path takes, made of characters no piece holds.
DUMMIES = [f"§§§§{chr(0x3041 + i)}" for i in range(9)]


@given(st.lists(st.sampled_from(PIECES), max_size=24), st.data())
@settings(max_examples=300, deadline=None)
def test_repeat_values_of_few_values_match_the_automaton(pieces, data):
    text = "".join(pieces)
    spans, pos = [], 0
    for p in pieces:
        if len(p) >= 4 and data.draw(st.booleans()):
            spans.append(PatternMatch(p, data.draw(st.sampled_from(["t", "u"])), pos, pos + len(p)))
        pos += len(p)
    few = _engine.repeat_values(text, spans)
    # The same text and entities, with enough distinct values after it to take the automaton.
    padded = text + "\n" + " ".join(DUMMIES)
    at = len(text) + 1
    extra = []
    for d in DUMMIES:
        extra.append(PatternMatch(d, "t", at, at + len(d)))
        at += len(d) + 1
    many = _engine.repeat_values(padded, spans + extra)
    assert few == [m for m in many if m.start < len(text)]


@pytest.mark.parametrize("config", [c for c in CONFIGS if not {"detectors", "fakers"} & set(CONFIGS[c])])
def test_redact_without_a_key_matches_redact_with_an_empty_one(config):
    # Without key, detectors or fakers, redact calls the engine with the text alone.
    redactor = Redactor(**CONFIGS[config])
    for text in TEXTS:
        assert _outcome(redactor, text) == _outcome(redactor, text, {}), text
