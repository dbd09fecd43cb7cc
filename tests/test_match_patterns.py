"""match_patterns: matching, offsets, ordering, context check, groups,
validators, the regular-expression dialect and bad input."""

import re
import threading

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact._core import PatternMatch, match_patterns


def spans(matches):
    return [(m.text, m.type, m.start, m.end) for m in matches]


def one(pattern, type_="t", **options):
    return [{"type": type_, "pattern": pattern, **options}]


# ---- basic matching and offsets ----


def test_banana_gives_three_matches_with_defaults():
    got = match_patterns("banana", one("a"))
    assert spans(got) == [("a", "t", 1, 2), ("a", "t", 3, 4), ("a", "t", 5, 6)]
    assert all(type(m) is PatternMatch for m in got)
    assert all(m.confidence == 1.0 and m.layer == 0 for m in got)


@pytest.mark.parametrize(
    "text, pattern, expected",
    [
        ("中文123", r"\d{3}", [("123", 2, 5)]),
        ("\U0001F600\U0001F600 42", r"\d+", [("42", 3, 5)]),
        ("é\U00010348x\U00010348y", r"[xy]", [("x", 2, 3), ("y", 4, 5)]),
        ("ab\U0001F600cd", r"b.c", [("b\U0001F600c", 1, 4)]),
    ],
    ids=["cjk", "emoji", "mixed-widths", "astral-inside-match"],
)
def test_offsets_count_code_points(text, pattern, expected):
    got = match_patterns(text, one(pattern))
    assert [(m.text, m.start, m.end) for m in got] == expected
    for m in got:
        assert text[m.start : m.end] == m.text


@pytest.mark.parametrize(
    "text, pattern, starts",
    [
        ("ab", "x*", [0, 1, 2]),
        ("\U0001F600中", "", [0, 1, 2]),
        ("xab", "x*", [0, 1, 2, 3]),
    ],
)
def test_empty_matches_move_on_one_character(text, pattern, starts):
    got = match_patterns(text, one(pattern))
    assert [m.start for m in got] == starts
    assert [m.text for m in got][-1] == ""


def test_empty_inputs_return_empty_list_without_compiling():
    assert match_patterns("", one("(")) == []
    assert match_patterns("abc", []) == []
    assert match_patterns("abc", ()) == []


def test_tuple_and_dict_subclass_are_accepted():
    class D(dict):
        pass

    got = match_patterns("abc", (D(type="t", pattern="b"),))
    assert spans(got) == [("b", "t", 1, 2)]


def test_extra_keys_are_ignored():
    entry = {"type": "t", "pattern": "b", "description": "x", "label": 3, "type_": None}
    assert spans(match_patterns("abc", [entry])) == [("b", "t", 1, 2)]


# ---- ordering ----


def test_equal_starts_keep_entry_order_even_when_later_is_longer():
    got = match_patterns("abc", [{"type": "short", "pattern": "a"}, {"type": "long", "pattern": "abc"}])
    assert spans(got) == [("a", "short", 0, 1), ("abc", "long", 0, 3)]


def test_matches_of_all_entries_are_sorted_by_start_and_duplicates_stay():
    entries = [
        {"type": "late", "pattern": "z"},
        {"type": "digit", "pattern": r"\d"},
        {"type": "dup", "pattern": r"\d"},
    ]
    got = match_patterns("1 z 2", entries)
    assert spans(got) == [
        ("1", "digit", 0, 1),
        ("1", "dup", 0, 1),
        ("z", "late", 2, 3),
        ("2", "digit", 4, 5),
        ("2", "dup", 4, 5),
    ]


# ---- context check ----

CONTEXT_CASES = [
    ("Version 12345", False),
    ("version12345", False),
    ("ver 12345", False),
    ("v.12345", False),
    ("Order # 12345", False),
    ("product  code 12345", False),
    ("SKU 12345", False),
    ("subversion 12345", True),  # "version" inside a longer word is no keyword
    ("订单号12345", False),
    ("订单号  12345", False),
    ("版本 12345", False),
    ("12345 + 5", False),
    ("12345*2", False),
    ("12345 = 7", False),
    ("12345/ ５", False),  # a fullwidth digit is a digit
    ("12345+a", True),
    ("12345 and more", True),
    ("call 12345", True),
    ("Version" + " " * 38 + "12345", False),  # keyword inside the 45-byte window
    ("Version" + " " * 45 + "12345", True),  # keyword beyond it
    ("版本" + " " * 39 + "12345", False),
    ("版本" + " " * 43 + "12345", True),  # window start falls inside 本 and moves back
    ("12345+" + " " * 42 + "５", False),  # window end falls inside ５ and moves forward
    ("12345+" + " " * 45 + "5", True),
    # A keyword must start a word: these words only end in one.
    ("Server 12345", True),
    ("never 12345", True),
    ("Cover 12345", True),
    ("observer 12345", True),
    ("task 12345", True),
    ("ver 12345", False),
    ("app_version 12345", False),  # an underscore separates words in identifiers
    ("(v. 12345", False),
    ("SKU 12345", False),
    ("订单号12345", False),  # the Chinese keywords need no word start
    ("的订单号 12345", False),
]


@pytest.mark.parametrize("text, kept", CONTEXT_CASES)
def test_context_check_drops_version_numbers_and_operands(text, kept):
    checked = match_patterns(text, one(r"(?<!\d)12345(?!\d)", check_context=True))
    assert [m.text for m in checked] == (["12345"] if kept else [])
    unchecked = match_patterns(text, one(r"(?<!\d)12345(?!\d)", check_context=False))
    assert [m.text for m in unchecked] == ["12345"]


def test_context_check_only_affects_its_own_matches():
    text = "Version 111 and 222"
    got = match_patterns(text, one(r"\d+", check_context=True))
    assert [m.text for m in got] == ["222"]


def test_context_check_uses_the_whole_match_before_narrowing():
    # "Version" precedes the group but not the whole match; "+ 5" follows the group only.
    got = match_patterns("id Version 42", one(r"id Version (?P<n>\d+)", group="n", check_context=True))
    assert spans(got) == [("42", "t", 11, 13)]
    got = match_patterns("n 12 + 5", one(r"n (?P<n>\d+) \+ 5", group="n", check_context=True))
    assert spans(got) == [("12", "t", 2, 4)]


@pytest.mark.parametrize("value", [1, "true", "True", None, 1.0, [True]])
def test_check_context_other_than_boolean_true_is_false(value):
    got = match_patterns("Version 12345", one(r"\d+", check_context=value))
    assert [m.text for m in got] == ["12345"]


def test_check_context_accepts_numpy_boolean():
    np = pytest.importorskip("numpy")
    assert match_patterns("Version 12345", one(r"\d+", check_context=np.bool_(True))) == []
    assert len(match_patterns("Version 12345", one(r"\d+", check_context=np.bool_(False)))) == 1


# ---- group narrowing ----


@pytest.mark.parametrize(
    "text, pattern, group, expected",
    [
        ("tel: 123-456", r"tel: (?P<num>[\d-]+)", "num", [("123-456", 5, 12)]),
        ("tel: 123-456", r"tel: (?P<num>[\d-]+)", "nope", [("tel: 123-456", 0, 12)]),
        ("tel: 123-456", r"tel: (?P<num>[\d-]+)", None, [("tel: 123-456", 0, 12)]),
        ("tel: 123-456", r"tel: (?P<num>[\d-]+)", 3, [("tel: 123-456", 0, 12)]),
        ("号码：中文123", r"：(?P<v>中文\d+)", "v", [("中文123", 3, 8)]),
        # The group does not take part: the whole match stays.
        ("x-9", r"x-(?:(?P<a>[a-z])|\d)", "a", [("x-9", 0, 3)]),
        # Several matches, each narrowed.
        ("a=1 b=22", r"\w=(?P<v>\d+)", "v", [("1", 2, 3), ("22", 6, 8)]),
    ],
)
def test_group_narrowing(text, pattern, group, expected):
    got = match_patterns(text, one(pattern, group=group))
    assert [(m.text, m.start, m.end) for m in got] == expected


def test_narrowing_search_sees_nothing_before_the_match():
    # The first alternative matched thanks to the look-behind; the second
    # search starts at the match and so takes the second alternative.
    got = match_patterns("@bob", one(r"(?<=@)\w+|(?P<g>\w)\w*", group="g"))
    assert spans(got) == [("b", "t", 1, 2)]


# ---- validators ----


@pytest.mark.parametrize(
    "validator, text, confidence",
    [
        ("credit_card_luhn", "4111111111111111", 1.0),
        ("credit_card_luhn", "4111111111111112", 0.3),
        ("no_such_validator", "4111111111111112", 1.0),
        ("Credit_Card_Luhn", "4111111111111112", 1.0),  # names are case-sensitive
        (None, "4111111111111112", 1.0),
        (7, "4111111111111112", 1.0),
    ],
)
def test_validator_lowers_confidence_of_refused_values(validator, text, confidence):
    got = match_patterns(f"card {text} end", one(r"\d{16}", validator=validator))
    assert [(m.text, m.confidence) for m in got] == [(text, confidence)]


def test_validator_sees_the_narrowed_text():
    got = match_patterns("card=4111111111111111;", one(r"card=(?P<n>\d+);", group="n", validator="credit_card_luhn"))
    assert [(m.text, m.confidence) for m in got] == [("4111111111111111", 1.0)]


# ---- dialect ----


@pytest.mark.parametrize(
    "text, pattern, found",
    [
        ("中", r"\u4e2d", ["中"]),
        ("１２３", r"\d+", ["１２３"]),
        ("ÉCOLE école", r"(?i)école", ["ÉCOLE", "école"]),
        ("AbC abc", r"(?i:a)bc", ["abc"]),
        ("a\n", r"a$", []),
        ("a\nb", r"a.b", []),
        ("x\nab", r"^ab", []),
        ("x\nab", r"(?m)^ab", ["ab"]),
        ("abab", r"(ab)\1", ["abab"]),
        ("aaa", r"a{2}", ["aa"]),
        ("abc", r"(?P<first>a)(?P=first)?bc", ["abc"]),
        ("naïve café", r"\b\w+\b", ["naïve", "café"]),
        ("a\u3000b", r"a\sb", ["a\u3000b"]),
        ("ab ac", r"a(?!b)\w", ["ac"]),
        ("xb yb", r"(?<=y)b", ["b"]),
    ],
)
def test_dialect(text, pattern, found):
    assert [m.text for m in match_patterns(text, one(pattern))] == found


def test_leftmost_first_alternation():
    assert [m.text for m in match_patterns("abc", one("a|ab|abc"))] == ["a"]
    assert [m.text for m in match_patterns("aaa", one("a+?"))] == ["a", "a", "a"]


# ---- the backtracking budget and the nesting limit ----


@pytest.mark.parametrize(
    "pattern, text, want",
    [
        (r"EMP(?:\d|\d\d)+X", "EMP" + "1" * 40 + " and id EMP123X", [("EMP123X", 51, 58)]),
        (r"(?:T-\d+|(a+)+$)", "a" * 40 + "! T-1", [("T-1", 42, 45)]),
        (r"b|(a+)+$", "b" + "a" * 40 + "c b", [("b", 0, 1), ("b", 43, 44)]),
        # Non-ASCII before and after the failing starts: the scan resumes on character boundaries.
        (r"中(?:\d|\d\d)+X|é", "é中" + "1" * 40 + "中12X", [("é", 0, 1), ("中12X", 42, 46)]),
    ],
)
def test_a_start_that_runs_out_of_steps_is_skipped_and_the_scan_goes_on(pattern, text, want, monkeypatch):
    for prefilter in ("on", "off"):
        monkeypatch.setenv("QUELT_PREFILTER", prefilter)
        got = match_patterns(text, one(pattern))
        assert [(m.text, m.start, m.end) for m in got] == want, prefilter


def test_a_pattern_that_fails_everywhere_gives_up_without_error():
    text = "a" * 5000 + "b"
    got = match_patterns(text, [{"type": "bad", "pattern": r"(a+)+$"}, {"type": "ok", "pattern": "b"}])
    assert spans(got) == [("b", "ok", 5000, 5001)]


@pytest.mark.parametrize("wrap", ["({})", "(?:{})", "(?P<g{i}>{})"])
def test_nesting_limit_is_250(wrap):
    def nested(depth):
        p = "a"
        for i in range(depth):
            p = wrap.replace("{}", p, 1).replace("{i}", str(i))
        return p

    assert len(match_patterns("a", one(nested(250)))) == 1
    with pytest.raises(ValueError, match="^Invalid regex: "):
        match_patterns("a", one(nested(251)))


def test_very_deep_nesting_fails_cleanly():
    with pytest.raises(ValueError, match="^Invalid regex: "):
        match_patterns("a", one("(" * 100_000 + "a" + ")" * 100_000))


def test_huge_text():
    text = "x" * (100 * 1024 * 1024) + "中abc"
    got = match_patterns(text, one("abc"))
    assert spans(got) == [("abc", "t", 100 * 1024 * 1024 + 1, 100 * 1024 * 1024 + 4)]


# ---- invalid patterns and malformed dictionaries ----


@pytest.mark.parametrize("pattern", ["(", "[a-", "a{2,1}", "(?P<x>a)(?P<x>b)", "\\", "(?<=a+)b", "*"])
def test_invalid_pattern_raises_value_error(pattern):
    with pytest.raises(ValueError, match="^Invalid regex: .+"):
        match_patterns("abc", one(pattern))


@pytest.mark.parametrize("pattern", [r"\C", r"a\C", r"(?:\C)+"])
def test_single_byte_escape_is_refused(pattern):
    # It could end a match inside a character, as in the middle of 中.
    with pytest.raises(ValueError, match="^Invalid regex: .+"):
        match_patterns("中a中", one(pattern))


def test_invalid_pattern_discards_earlier_matches_and_is_not_cached():
    entries = [{"type": "t", "pattern": "a"}, {"type": "t", "pattern": "("}]
    for _ in range(2):
        with pytest.raises(ValueError, match="^Invalid regex: "):
            match_patterns("abc", entries)


@pytest.mark.parametrize(
    "patterns, key",
    [
        ([{"type": "t"}], "pattern"),
        ([{"pattern": "a"}], "type"),
        ([{}], "pattern"),
        ([{"type": "t", "pattern": "a"}, {"type": "t"}], "pattern"),
        ([{"pattern": "a"}, {"type": "t"}], "type"),  # the first faulty dictionary decides
    ],
)
@pytest.mark.parametrize("text", ["", "abc"])
def test_missing_key_raises_key_error(patterns, key, text):
    with pytest.raises(KeyError) as info:
        match_patterns(text, patterns)
    assert info.value.args == (key,)


@pytest.mark.parametrize(
    "entry",
    [
        {"type": "t", "pattern": 1},
        {"type": 1, "pattern": "a"},
        {"type": "t", "pattern": b"a"},
        {"type": None, "pattern": "a"},
    ],
)
def test_non_str_pattern_or_type_raises_type_error(entry):
    with pytest.raises(TypeError):
        match_patterns("abc", [entry])


def test_faulty_dictionary_is_reported_before_an_invalid_pattern():
    with pytest.raises(KeyError):
        match_patterns("abc", [{"type": "t", "pattern": "("}, {"type": "t"}])


@pytest.mark.parametrize(
    "patterns",
    ["pattern", {"type": "t", "pattern": "a"}, {("t", "a")}, 5, None, iter([]), [1], [{"type": "t", "pattern": "a"}, "x"], [[("type", "t")]]],
    ids=["str", "dict", "set", "int", "none", "iterator", "int-item", "str-item", "list-item"],
)
def test_bad_patterns_argument_raises_type_error_naming_it(patterns):
    with pytest.raises(TypeError, match="^argument 'patterns': ") as info:
        match_patterns("abc", patterns)
    assert isinstance(info.value.__cause__, TypeError)


@pytest.mark.parametrize("text", [None, b"abc", 1, ["a"]])
def test_non_str_text_raises_type_error_naming_it(text):
    with pytest.raises(TypeError, match="^argument 'text': "):
        match_patterns(text, one("a"))


@pytest.mark.parametrize(
    "text, entry",
    [
        ("a\ud800b", {"type": "t", "pattern": "a"}),
        ("ab", {"type": "t", "pattern": "\udfff"}),
        ("ab", {"type": "\ud800", "pattern": "a"}),
        ("ab", {"type": "t", "pattern": "a(?P<g>b)", "group": "\ud800"}),
    ],
)
def test_lone_surrogates_raise_encoding_error(text, entry):
    with pytest.raises(UnicodeEncodeError):
        match_patterns(text, [entry])


def test_str_subclass_text_is_accepted():
    class S(str):
        pass

    assert spans(match_patterns(S("xay"), one("a"))) == [("a", "t", 1, 2)]


def test_results_do_not_share_state_between_calls():
    first = match_patterns("abc", one("b"))
    second = match_patterns("abc", one("b"))
    assert first == second and first is not second and first[0] is not second[0]


def test_threads_compiling_new_patterns_at_once_agree():
    # Different spellings of the same expression: each is a new cache entry.
    text = " ".join(str(n) for n in range(300))
    expected = [(m.text, m.start, m.end) for m in match_patterns(text, one(r"\d+"))]
    errors = []

    def work(k):
        try:
            for i in range(20):
                got = match_patterns(text, one(r"\d+(?:" + "q" * (k * 100 + i + 1) + ")?"))
                assert [(m.text, m.start, m.end) for m in got] == expected
        except BaseException as e:  # surfaced in the main thread below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


# ---- agreement with Python's re on plain patterns ----

PROPERTY_PATTERNS = ["a", "b+", "中|\U0001F600", ".", "x*", "(?<=a)b", r"\w+", "é?", r"[^a]{2}", r"(?i)A\s"]


@settings(max_examples=300, deadline=None)
@given(
    text=st.text(alphabet="abxé中\U0001F600 \n", max_size=40),
    pattern=st.sampled_from(PROPERTY_PATTERNS),
)
def test_offsets_agree_with_python_re(text, pattern):
    got = [(m.text, m.start, m.end) for m in match_patterns(text, one(pattern))]
    want = [(m.group(), m.start(), m.end()) for m in re.finditer(pattern, text)] if text else []
    assert got == want


@settings(max_examples=200, deadline=None)
@given(text=st.text(alphabet="abxé中\U0001F600 \n", max_size=60))
def test_offsets_of_nested_and_overlapping_matches_agree_with_python_re(text):
    # A long match of one entry holds or overlaps shorter ones of the others, so
    # offsets are asked for out of text order.
    patterns = ["[abxé中\U0001F600]{3,}", "b", "中.", "\U0001F600" + r"\S*"]
    got = [(m.text, m.type, m.start, m.end) for m in
           match_patterns(text, [{"type": str(i), "pattern": p} for i, p in enumerate(patterns)])]
    want = sorted(((m.group(), str(i), m.start(), m.end()) for i, p in enumerate(patterns)
                   for m in re.finditer(p, text)), key=lambda t: (t[2], t[1]))
    assert got == want
