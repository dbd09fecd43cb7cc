"""Searches that run out of steps: the scan goes on after the start position
that failed, the entries that gave up are named, and the built-in tables
never give up on hostile text."""

import pickle

import pytest

from quelt_redact import Conversation, Redactor, _core, _engine

CATASTROPHIC = [
    (r"EMP(?:\d|\d\d)+X", "EMP" + "1" * 40 + " and id EMP123X", ["EMP123X"]),
    (r"(?:T-\d+|(a+)+$)", "a" * 40 + "! T-1", ["T-1"]),
]


@pytest.mark.parametrize("pattern, text, want", CATASTROPHIC)
def test_the_report_names_the_entries_that_gave_up(pattern, text, want):
    patterns = [{"type": "plain", "pattern": "and"}, {"type": "bad", "pattern": pattern}]
    matches, limited = _engine.match_patterns_reporting(text, patterns)
    assert matches == _core.match_patterns(text, patterns)
    assert [m.text for m in matches if m.type == "bad"] == want
    assert limited == [1]


def test_a_clean_scan_reports_nothing():
    assert _engine.match_patterns_reporting("call 13812345678", _core.builtin_patterns("zh"))[1] == []
    assert _engine.match_patterns_reporting("", [{"type": "t", "pattern": "(a+)+$"}]) == ([], [])


@pytest.mark.parametrize("pattern, text, want", CATASTROPHIC)
def test_the_redaction_replaces_later_values_and_says_which_pattern_gave_up(pattern, text, want):
    redaction = Redactor(languages=("en",), patterns=[{"type": "emp", "pattern": pattern}]).redact(text)
    assert want[0] not in redaction.text
    assert redaction.restore(redaction.text) == text
    assert redaction.limited_patterns == ("patterns[0] (emp)",)
    assert pickle.loads(pickle.dumps(redaction)).limited_patterns == redaction.limited_patterns
    notes = [w for w in redaction.warnings if w.kind == "match_limit"]
    assert [(w.entity_type, w.count) for w in notes] == [("emp", 1)]
    assert "1 pattern(s) of type emp" in str(notes[0]) and "left in place" in str(notes[0])
    plain = Redactor(languages=("en",)).redact("call 555-0100 or mail a@b.cn")
    assert plain.limited_patterns == ()


HOSTILE_200K = {
    "digits": "1" * 200_000,
    "spaced digits": "1 " * 100_000,
    "at signs": "@" * 200_000,
    "my": "my " * 66_000,
    "CJK": "中" * 200_000,
    "CJK and ASCII": "中a" * 100_000,
    "address-like": "北京市朝阳区" * 33_000,
    "dotted": "a." * 100_000,
    "dashes and digits": "1-" * 100_000,
    "plus signs": "+1 " * 66_000,
    "hex": "deadbeef" * 25_000,
    "key prefixes": "sk-" * 66_000,
}
VALUES = {
    "shared": ("alice@corp.cn", "email"),
    "zh": ("13812345678", "phone"),
    "en": ("078-05-1120", "ssn"),
    "ja": ("090-1234-5678", None),
    "ko": ("010-1234-5678", None),
    "de": ("+49 30 12345678", None),
    "uk": ("SW1A 1AA", None),
    "in": ("ABCDE1234F", None),
    "br": ("123.456.789-09", None),
}


@pytest.mark.parametrize("prefix", list(HOSTILE_200K))
def test_no_built_in_pattern_gives_up_on_a_hostile_prefix(prefix):
    for key, (value, type_) in VALUES.items():
        text = HOSTILE_200K[prefix] + " 。 " + value + " "
        matches, limited = _engine.match_patterns_reporting(text, _core.builtin_patterns(key))
        assert limited == [], (key, [_core.builtin_patterns(key)[i]["type"] for i in limited])
        if type_ is not None:
            start = text.index(" 。 " + value) + 3
            assert any(m.type == type_ and (m.start, m.end) == (start, start + len(value)) for m in matches), key



WAYS = {
    "redact": lambda r, text: r.redact(text),
    "redact_many": lambda r, text: r.redact_many([text], threads=1)[0],
    "conversation": lambda r, text: Conversation(r).redact(text),
}


@pytest.mark.parametrize("way", list(WAYS))
def test_the_report_comes_from_the_one_redaction_pass(way, monkeypatch):
    # Nothing may scan the caller's patterns a second time to learn what gave up.
    def second_scan(*args, **kwargs):
        raise AssertionError("caller patterns scanned twice")

    monkeypatch.setattr(_engine, "match_patterns_reporting", second_scan)
    patterns = [{"type": "word", "pattern": "and"}, {"type": "emp", "pattern": CATASTROPHIC[0][0]},
                {"type": "tail", "pattern": r"(a+)+$"}, {"type": "emp", "pattern": r"(?:\d|\d\d)+[XZ]"}]
    text = CATASTROPHIC[0][1] + " " + "1" * 40 + "! " + "a" * 40 + "!"
    redaction = WAYS[way](Redactor(languages=("en",), patterns=patterns), text)
    assert redaction.limited_patterns == ("patterns[1] (emp)", "patterns[2] (tail)", "patterns[3] (emp)")
    notes = [(w.entity_type, w.count) for w in redaction.warnings if w.kind == "match_limit"]
    assert notes == [("emp", 2), ("tail", 1)]
    assert "EMP123X" not in redaction.text and "and" not in redaction.text
    clean = WAYS[way](Redactor(languages=("en",), patterns=patterns), "EMP12X and more")
    assert clean.limited_patterns == () and not any(w.kind == "match_limit" for w in clean.warnings)
