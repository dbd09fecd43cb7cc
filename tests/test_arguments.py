"""The shared argument matcher and the naming of failed conversions, seen
through match_patterns and the PatternMatch constructor."""

import inspect

import pytest

from quelt_redact._core import PatternMatch, match_patterns

PATTERNS = [{"type": "t", "pattern": "b"}]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: match_patterns("abc", PATTERNS, 3), r"^match_patterns\(\) takes at most 2 positional arguments \(3 given\)$"),
        (lambda: match_patterns("abc"), r"^match_patterns\(\) missing required argument 'patterns' \(pos 2\)$"),
        (lambda: match_patterns(), r"^match_patterns\(\) missing required argument 'text' \(pos 1\)$"),
        (lambda: match_patterns(patterns=PATTERNS), r"'text'"),
        (lambda: match_patterns("abc", PATTERNS, flags=1), r"^match_patterns\(\) got an unexpected keyword argument 'flags'$"),
        (lambda: match_patterns("abc", text="abc"), r"^argument for match_patterns\(\) given by name \('text'\) and position \(1\)$"),
        (lambda: match_patterns("abc", **{"pattern s": []}), r"unexpected keyword argument 'pattern s'"),
        (lambda: PatternMatch("a", "t", 0), r"^PatternMatch\(\) missing required argument 'end' \(pos 4\)$"),
        (lambda: PatternMatch("a", "t", 0, 1, 1.0, 0, 9), r"takes at most 6 positional arguments \(7 given\)"),
        (lambda: PatternMatch("a", "t", 0, 1, type="t"), r"unexpected keyword argument 'type'$"),
        (lambda: PatternMatch("a", "t", 0, 1, start=0), r"given by name \('start'\) and position \(3\)"),
    ],
)
def test_argument_errors_use_interpreter_wording(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_keywords_in_any_order_are_accepted():
    by_position = match_patterns("abc", PATTERNS)
    assert match_patterns(patterns=PATTERNS, text="abc") == by_position
    assert match_patterns("abc", patterns=PATTERNS) == by_position
    assert PatternMatch(end=1, start=0, type_="t", text="a", layer=3).layer == 3


def test_failed_conversion_names_the_argument_and_chains_the_cause():
    with pytest.raises(TypeError) as info:
        match_patterns(b"abc", PATTERNS)
    err = info.value
    assert str(err).startswith("argument 'text': ")
    assert isinstance(err.__cause__, TypeError)
    assert "bytes" in str(err.__cause__)


def test_arguments_are_converted_left_to_right():
    # Both arguments are wrong: the first one is reported.
    with pytest.raises(TypeError, match="^argument 'text'"):
        match_patterns(1, "not a list")


def test_non_type_errors_pass_through_unchanged():
    with pytest.raises(OverflowError) as info:
        PatternMatch("a", "t", -1, 0)
    assert info.value.__cause__ is None


@pytest.mark.parametrize(
    "obj, signature",
    [
        (match_patterns, "(text, patterns)"),
        (PatternMatch, "(text, type_, start, end, confidence=1.0, layer=0)"),
    ],
)
def test_signatures_are_introspectable(obj, signature):
    assert str(inspect.signature(obj)) == signature
    assert obj.__doc__.strip()

