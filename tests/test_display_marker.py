"""Display markers: resolving, marking fakes, stripping, the preset characters."""

import re

import pytest
from hypothesis import given, settings, strategies as st

from quelt_redact import _core

ESCAPED = set("#$()*+.?[\\]^{|}")


def escape(s):
    return "".join("\\" + c if c in ESCAPED else c for c in s)


def mark_with_re(text, fakes, marker):
    """The marking rule written as a regular-expression alternation, longest first."""
    marker = _core.resolve_marker(marker)
    fakes = [f for f in fakes if f]
    if not fakes or not marker:
        return text
    alt = re.compile("|".join(escape(f) for f in sorted(fakes, key=lambda f: -len(f.encode()))))
    out, copied = [], 0
    for m in alt.finditer(text):
        out.append(text[copied:m.end()])
        if not text.startswith(marker, m.end()):
            out.append(marker)
        copied = m.end()
    out.append(text[copied:])
    return "".join(out)


@pytest.mark.parametrize(
    "marker, expected",
    [
        (None, "ⓕ"),
        ("circled_f", "ⓕ"),
        ("superscript_s", "ˢ"),
        ("asterisk", "*"),
        ("chinese", "(假)"),
        ("none", ""),
        ("Asterisk", "Asterisk"),
        ("→", "→"),
        ("", ""),
    ],
)
def test_resolve_marker(marker, expected):
    assert _core.resolve_marker(marker) == expected


@pytest.mark.parametrize(
    "text, fakes, marker, expected",
    [
        ("abc ab", ["ab", "abc"], None, "abcⓕ abⓕ"),
        ("abcd", ["ab", "bcd"], None, "abⓕcd"),
        ("abⓕ ab", ["ab"], None, "abⓕ abⓕ"),  # already marked: left alone
        ("ab* x", ["ab"], None, "abⓕ* x"),  # another marker: the new one goes first
        ("ab", ["ab"], "none", "ab"),
        ("ab", [], None, "ab"),
        ("Call 555-0100 now", ["555-0100"], "chinese", "Call 555-0100(假) now"),
        ("a.b a+b", ["a.b"], "*", "a.b* a+b"),  # metacharacters match literally
        ("x", ["", "x"], None, "xⓕ"),  # an empty fake never matches
        ("", ["ab"], None, ""),
    ],
)
def test_mark_for_display(text, fakes, marker, expected):
    assert _core.mark_for_display(text, fakes, marker) == expected


def test_marking_is_idempotent():
    fakes = ["张三", "John Doe", "John"]
    once = _core.mark_for_display("张三 met John Doe and John.", fakes, None)
    assert once == "张三ⓕ met John Doeⓕ and Johnⓕ."
    assert _core.mark_for_display(once, fakes, None) == once


def test_marking_a_large_fake_list():
    fakes = [f"fake-{i:06}" for i in range(100_000)]
    text = "x fake-099999 y fake-000000 z fake-0500001 fake-100000"
    assert _core.mark_for_display(text, fakes, None) == (
        "x fake-099999ⓕ y fake-000000ⓕ z fake-050000ⓕ1 fake-100000"
    )


@given(
    text=st.text(alphabet="ab.*ⓕ( ", max_size=40),
    fakes=st.lists(st.text(alphabet="ab.*ⓕ(", min_size=1, max_size=4), max_size=6),
    marker=st.sampled_from([None, "*", "chinese", "ⓕⓕ", "a"]),
)
@settings(max_examples=300, deadline=None)
def test_marking_matches_the_alternation(text, fakes, marker):
    assert _core.mark_for_display(text, fakes, marker) == mark_with_re(text, fakes, marker)


@pytest.mark.parametrize(
    "text, marker, expected",
    [
        ("a ⓕ bⓕ", None, "a  b"),
        ("ab*** c*", "asterisk", "ab c"),
        ("x(假)y(假", "chinese", "xy(假"),
        ("aaa", "aa", "a"),  # left to right, without overlap
        ("ⓕ", "none", "ⓕ"),
        ("ⓕ", "", "ⓕ"),
    ],
)
def test_strip_display_markers(text, marker, expected):
    assert _core.strip_display_markers(text, marker) == expected


def test_preset_marker_chars():
    assert _core.preset_marker_chars() == ["ⓕ", "ˢ", "*", "(", "假", ")"]
    chars = _core.preset_marker_chars()
    chars.append("x")
    assert len(_core.preset_marker_chars()) == 6


@pytest.mark.parametrize(
    "call",
    [
        lambda: _core.mark_for_display("t", "ab", None),  # a str is not a list
        lambda: _core.mark_for_display("t", {"ab"}, None),
        lambda: _core.mark_for_display("t", ["ab", 1], None),
        lambda: _core.mark_for_display(b"t", ["ab"], None),
        lambda: _core.mark_for_display("t", ["ab"]),  # marker must be passed
        lambda: _core.strip_display_markers("t", 1),
        lambda: _core.resolve_marker(),
        lambda: _core.resolve_marker(b"x"),
        lambda: _core.preset_marker_chars(1),
    ],
)
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


def test_lone_surrogate_is_an_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        _core.mark_for_display("a\ud800", ["a"], None)
