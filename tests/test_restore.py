"""Restore: originals back in place of replacements, aliases, marker runs, grammar."""

import random
import re

import pytest
from hypothesis import given, settings, strategies as st

from quelt_redact import _core

ESCAPED = set("#$()*+.?[\\]^{|}")
MARKER_CLASS = "ⓕˢ\\*\\(假\\)"


def escape(s):
    return "".join("\\" + c if c in ESCAPED else c for c in s)


def restore_with_re(text, key, aliases=None, display_marker=None):
    """Restore written the way a regular-expression alternation does it."""
    if display_marker is not None:
        text = _core.strip_display_markers(text, display_marker)
    if not key:
        return text
    expanded = dict(key)
    for fake, names in (aliases or {}).items():
        if fake in key:
            for alias in names:
                expanded.setdefault(alias, key[fake])
    reps = sorted((r for r in expanded if r), key=lambda r: -len(r.encode()))
    if reps:
        alt = "|".join(escape(r) for r in reps)
        if display_marker is None:
            # Atomic: the longest replacement at a start wins, a shorter one never takes its place.
            runs = re.compile("((?>{}))([{}]+)".format(alt, MARKER_CLASS))
            text = runs.sub(lambda m: expanded[m.group(1)] + m.group(2), text)
        text = re.compile(alt).sub(lambda m: expanded[m.group(0)], text)
    if any(v in _core.self_ref_pronouns() for v in key.values()):
        text = _core.restore_grammar_en(text)
    return text


@pytest.mark.parametrize(
    "text, key, aliases, marker, expected",
    [
        ("Hi P-12345, bye", {"P-12345": "Alice"}, None, None, "Hi Alice, bye"),
        ("Hi P-12345ⓕ, bye", {"P-12345": "Alice"}, None, "circled_f", "Hi Alice, bye"),
        ("Hi P-12345ⓕ, bye", {"P-12345": "Alice"}, None, "ⓕ", "Hi Alice, bye"),
        ("Hi P-12345ⓕ, bye", {"P-12345": "Alice"}, None, None, "Hi Aliceⓕ, bye"),
        ("P-12", {"P-1": "Ann", "P-12": "Bob"}, None, None, "Bob"),
        ("P-1 2", {"P-1": "Ann", "P-12": "Bob"}, None, None, "Ann 2"),
        ("XP-1Y", {"P-1": "Ann"}, None, None, "XAnnY"),
        ("Zhang said", {"Zhang Wei": "Li Lei"}, {"Zhang Wei": ["Zhang"]}, None, "Li Lei said"),
        # An alias equal to a key's replacement keeps that key's original.
        ("Zhang", {"Zhang Wei": "Li Lei", "Zhang": "Wu"}, {"Zhang Wei": ["Zhang"]}, None, "Wu"),
        # Aliases of a fake that is not in the key add nothing.
        ("Zhang", {"P-1": "Ann"}, {"Zhang Wei": ["Zhang"]}, None, "Zhang"),
        # An alias is not a fake: its own aliases are ignored.
        ("B C", {"A": "x"}, {"A": ["B"], "B": ["C"]}, None, "x C"),
        ("P-1 is here", {"P-1": "I"}, None, None, "I am here"),
        ("I is here", {"P-1": "Bob"}, None, None, "I is here"),
        # Originals are not scanned again.
        ("P-1", {"P-1": "P-2 and P-1", "P-2": "Bob"}, None, None, "P-2 and P-1"),
        ("I is ⓕ", {}, None, None, "I is ⓕ"),
        ("I is ⓕ", {}, None, "circled_f", "I is "),
        ("", {"P-1": "Ann"}, None, None, ""),
    ],
)
def test_restore(text, key, aliases, marker, expected):
    assert _core.restore(text, key, aliases, marker) == expected
    assert restore_with_re(text, key, aliases, marker) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        # The longest replacement is not followed by a marker; a shorter one is.
        ("abⓕ", "Xⓕ"),
        ("abcⓕ", "Yⓕ"),
        ("abc", "Y"),
        # A marker character that is itself part of a replacement: the longer replacement wins.
        ("ab*", "Z"),
        ("ab**", "Z*"),
        ("ab*(假)", "Z(假)"),
        ("(假)ab", "(假)X"),
        ("abˢ)ⓕ!", "Xˢ)ⓕ!"),
        ("ab 假", "X 假"),
    ],
)
def test_marker_run_pass(text, expected):
    key = {"ab": "X", "abc": "Y", "ab*": "Z"}
    assert _core.restore(text, key) == expected
    assert restore_with_re(text, key) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("[IP](21)", "b"),
        ("[IP](21)ⓕ", "bⓕ"),
        ("[IP]ⓕ [IP](21)", "aⓕ b"),
        ("[IP](2", "a(2"),
    ],
)
def test_numbered_labels_restore_as_themselves(text, expected):
    # "(" and ")" are marker characters: the label's head followed by them is not the label.
    key = {"[IP]": "a", "[IP](21)": "b"}
    assert _core.restore(text, key) == expected
    assert restore_with_re(text, key) == expected


def test_marker_run_originals_are_scanned_by_the_general_pass():
    # The marker pass puts "P-2" back; the general pass then restores it too.
    key = {"P-1": "P-2", "P-2": "Bob"}
    assert _core.restore("P-1ⓕ P-1", key) == "Bobⓕ P-2"
    assert restore_with_re("P-1ⓕ P-1", key) == "Bobⓕ P-2"


@pytest.mark.parametrize(
    "key, text, expected",
    [
        # An empty replacement never matches: it restores nothing.
        ({"": "gone", "P-1": "Ann"}, "a P-1 b", "a Ann b"),
        ({"": "gone"}, "abc", "abc"),
        ({"P-1": "Ann"}, "a P-1 b", "a Ann b"),
    ],
)
def test_empty_replacement_never_matches(key, text, expected):
    assert _core.restore(text, key) == expected
    assert _core.restore(text, {"P-1": "Ann"}, {"P-1": [""]}) == _core.restore(text, {"P-1": "Ann"})


@pytest.mark.parametrize(
    "text, marker, expected",
    [
        # A replacement that is itself a marker character.
        ("aⓕⓕ", None, "aXX"),  # the marker pass keeps the run, the general pass restores it
        ("aⓕⓕ", "circled_f", "a"),  # stripped before restoring
        ("a*", None, "a*"),
        ("a**", "asterisk", "a"),
    ],
)
def test_markers_that_are_replacements(text, marker, expected):
    key = {"ⓕ": "X", "**": "Y"}
    assert _core.restore(text, key, None, marker) == expected
    assert restore_with_re(text, key, None, marker) == expected


def test_replacements_with_every_escaped_character():
    meta = "#$()*+.?[\\]^{|}"
    key = {meta: "META", "a.b": "DOT", "(假)": "PAREN", "\\d+": "BS", "x|y": "BAR"}
    text = f"1 {meta} 2 a.b axb 3 (假) 4 \\d+ 55 x|y x"
    assert _core.restore(text, key) == "1 META 2 DOT axb 3 PAREN 4 BS 55 BAR x"
    assert _core.restore(text, key) == restore_with_re(text, key)


def test_large_key_restores_every_entry():
    key = {f"P-{i:06}": f"person {i}" for i in range(100_000)}
    picks = [0, 1, 9, 10, 4242, 99_998, 99_999]
    text = " / ".join(f"P-{i:06}" for i in picks) + " P-100000 P-12 P-0000012"
    assert _core.restore(text, key) == (
        " / ".join(f"person {i}" for i in picks) + " P-100000 P-12 person 12"
    )
    # The same key through the marker pass and with aliases.
    assert _core.restore("P-000007ⓕ!", key) == "person 7ⓕ!"
    aliases = {f"P-{i:06}": [f"alias{i}"] for i in range(0, 100_000, 7)}
    assert _core.restore("alias700 alias8", key, aliases) == "person 700 alias8"


def test_large_key_of_varied_lengths_agrees_with_the_alternation():
    # Small enough for the regular-expression form, varied enough for prefixes.
    key = {("k" * (i % 7 + 1)) + str(i): f"<{i}>" for i in range(3000)}
    text = "".join(f"k{i} kk{i * 3} " for i in range(2000))
    assert _core.restore(text, key) == restore_with_re(text, key)


def test_ten_megabyte_text():
    key = {"P-00001": "Alice", "P-00002": "张三"}
    text = ("Dear P-00001, meet P-00002ⓕ. " * 400_000)[: 10 * 1024 * 1024]
    out = _core.restore(text, key)
    assert out.count("Alice") == text.count("P-00001")
    assert out.count("张三ⓕ") == text.count("P-00002ⓕ")
    assert _core.restore(out, key) == out


_alphabet = "ab*(ⓕ.|"
_strings = st.text(alphabet=_alphabet, min_size=1, max_size=4)


@given(
    text=st.text(alphabet=_alphabet + "c ", max_size=50),
    key=st.dictionaries(_strings, st.text(alphabet="XYab ⓕ", max_size=3), max_size=8),
    aliases=st.none() | st.dictionaries(_strings, st.lists(st.text(alphabet=_alphabet, max_size=3), max_size=3), max_size=4),
    marker=st.sampled_from([None, None, "circled_f", "*", "none"]),
)
@settings(max_examples=500, deadline=None)
def test_restore_agrees_with_the_alternation(text, key, aliases, marker):
    assert _core.restore(text, key, aliases, marker) == restore_with_re(text, key, aliases, marker)


def test_arguments_are_not_modified():
    key = {"P-1": "Ann"}
    aliases = {"P-1": ["Annie"]}
    _core.restore("P-1 Annie", key, aliases)
    assert key == {"P-1": "Ann"} and aliases == {"P-1": ["Annie"]}


def test_keyword_arguments_and_tuple_aliases():
    assert _core.restore(text="Z", key={"Zhang Wei": "Li"}, aliases={"Zhang Wei": ("Z",)}) == "Li"
    assert _core.restore("P-1", {"P-1": "Ann"}, None, None) == "Ann"


@pytest.mark.parametrize(
    "args, exc",
    [
        (("t",), TypeError),
        ((b"t", {}), TypeError),
        (("t", [("a", "b")]), TypeError),
        (("t", {"a": 1}), TypeError),
        (("t", {1: "a"}), TypeError),
        (("t", {"a": "b"}, {"a": "b"}), TypeError),  # alias list given as a str
        (("t", {"a": "b"}, {"a": [1]}), TypeError),
        (("t", {"a": "b"}, ["a"]), TypeError),
        (("t", {"a": "b"}, None, 1), TypeError),
        (("t", {}, None, None, 1), TypeError),
        (("\ud800", {"a": "b"}), UnicodeEncodeError),
        (("a", {"a": "\udfff"}), UnicodeEncodeError),
    ],
)
def test_argument_errors(args, exc):
    with pytest.raises(exc):
        _core.restore(*args)


def test_argument_error_names_the_parameter():
    with pytest.raises(TypeError, match="key"):
        _core.restore("t", {"a": 1})


def test_round_trip_through_a_marked_answer():
    PM = _core.PatternMatch
    text = "张三 called 13812345678 and wrote to bob@real-mail.org. I am sure 张三 agrees."
    found = [("张三", "person", 0), ("13812345678", "phone", 0), ("bob@real-mail.org", "email", 0),
             ("I", "self", 0), ("张三", "person", 5)]
    entities = [PM(v, t, text.index(v, at), text.index(v, at) + len(v)) for v, t, at in found]
    info = {
        "person": {"strategy": "realistic", "faker_name": "fake_person_reserved"},
        "phone": {"strategy": "realistic", "faker_name": "fake_phone_reserved"},
        "email": {"strategy": "realistic", "faker_name": "fake_email_reserved"},
        "self": {"strategy": "pseudonym"},
    }
    redacted, key, aliases, _ = _core.replace(text, entities, type_info=info, keep_whitelist=set(),
                                              salt=b"round trip")
    prompt = _core.normalize_grammar_en(redacted, list(key.values()))
    assert " is sure " in prompt  # "P-… am" became "P-… is"
    fakes = [r for r in key if not r.startswith("P-")]
    marked = _core.mark_for_display(prompt, fakes, None)
    assert _core.mark_for_display(marked, fakes, None) == marked
    # The model answers with the marked prompt and one fake in an alias form.
    person = next(r for r in key if key[r] == "张三")
    answer = marked.replace(person + "ⓕ", aliases[person][0] + "ⓕ", 1)
    # The fake e-mail address is itself a danger pattern near every replacement;
    # nothing was injected or invented.
    warnings = _core.check_restore_safety(prompt, answer, key)
    assert warnings and all(w.endswith("possible exfiltration") for w in warnings)
    assert _core.restore(answer, key, aliases, "circled_f") == text
    # Without stripping, the markers stay after the restored values.
    assert _core.restore(answer, key, aliases) == _core.mark_for_display(text, ["张三", "13812345678", "bob@real-mail.org"], None)


def restore_by_positions(text, key):
    """Leftmost-longest restore checked position by position (no markers stripped)."""
    marks = set("ⓕˢ*(假)")
    lengths = sorted({len(r) for r in key if r}, reverse=True)

    def longest_at(s, i, need_marker):
        for n in lengths:
            if s[i:i + n] in key:
                # Only the longest replacement here counts, followed by a marker or not.
                return n if not need_marker or s[i + n:i + n + 1] in marks else 0
        return 0

    out, i = [], 0
    while i < len(text):  # marker-run pass
        n = longest_at(text, i, True)
        if n:
            j = i + n
            while j < len(text) and text[j] in marks:
                j += 1
            out.append(key[text[i:i + n]] + text[i + n:j])
            i = j
        else:
            out.append(text[i])
            i += 1
    text, out, i = "".join(out), [], 0
    while i < len(text):  # general pass
        n = longest_at(text, i, False)
        out.append(key[text[i:i + n]] if n else text[i])
        i += n or 1
    return "".join(out)


def test_large_key_over_a_wide_alphabet_agrees_with_position_checks():
    # Many distinct bytes and nodes: most of the automaton lies beyond its dense part.
    rng = random.Random(5)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789-_张三李四王五赵六ⓕ*(é€😀"
    key = {}
    while len(key) < 30_000:
        key["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 9)))] = f"<{len(key)}>"
    picks = list(key)
    text = "".join(rng.choice(picks) + rng.choice(["", " ", "ⓕ", "x", "*("]) for _ in range(3000))
    text += "".join(rng.choice(alphabet) for _ in range(20_000))
    assert _core.restore(text, key) == restore_by_positions(text, key)


class _Text(str):
    pass


@pytest.mark.parametrize(
    "text, key, marker",
    [
        ("no replacement here 张三 😀", {"P-1": "Ann"}, None),
        ("P-1 here", {"P-1": "Ann"}, None),
        ("I is ⓕ", {}, "circled_f"),
        ("nothing", {}, None),
        ("I is P-2", {"P-1": "I"}, None),
    ],
)
def test_result_is_an_exact_str_equal_to_the_model(text, key, marker):
    for given in (text, _Text(text)):
        out = _core.restore(given, key, None, marker)
        assert type(out) is str
        assert out == restore_with_re(text, key, None, marker)


# Texts long enough for the block scans, written from pieces of the
# replacements so that they occur, cut short, and sit next to markers, CJK
# and astral characters; originals include pronouns (verb repair) and texts
# that spell other replacements.
_pieces = st.sampled_from(["张三", "李", "😀", "ⓕ", "ˢ", "*", "(", "假", ")", "I", " is ", " am ", "é", "ab", "P-", "1", " "])
_reps = st.text(alphabet="P-1张三😀ab假é", min_size=1, max_size=5)


@given(
    data=st.data(),
    key=st.dictionaries(_reps, st.sampled_from(["I", "me", "Ann", "张伟", "😀x", "", "P-1", "abⓕ"]), min_size=1, max_size=6),
    with_aliases=st.booleans(),
    marker=st.sampled_from([None, None, "circled_f", "假", "none"]),
)
@settings(max_examples=400, deadline=None)
def test_long_mixed_texts_agree_with_the_alternation(data, key, with_aliases, marker):
    reps = list(key)
    parts = data.draw(st.lists(st.one_of(_pieces, st.sampled_from(reps)), min_size=5, max_size=80))
    text = "".join(parts)
    aliases = None
    if with_aliases:
        aliases = {reps[0]: data.draw(st.lists(_reps, max_size=3)), "absent": ["ab"]}
    expected = restore_with_re(text, key, aliases, marker)
    assert _core.restore(text, key, aliases, marker) == expected
    assert type(_core.restore(_Text(text), key, aliases, marker)) is str


# The scan for where a replacement can begin compares whole byte pairs when
# the replacements have few distinct first two bytes, first bytes when they
# have few of those, and single bytes otherwise; blocks are 16 and 32 bytes.
_FEW_PAIRS = ["P-1", "P-22", "Q-3"]
_MANY_PAIRS_FEW_LEADS = [f"P{c}x" for c in "abcdefghijkl"]
_MANY_LEADS = [f"{c}7" for c in "ABCDEFGHIJKL"]


@given(
    data=st.data(),
    reps=st.sampled_from([_FEW_PAIRS, _MANY_PAIRS_FEW_LEADS, _MANY_LEADS, _FEW_PAIRS + ["Z"], _MANY_LEADS + ["假"]]),
    gaps=st.lists(st.integers(min_value=0, max_value=40), min_size=1, max_size=12),
)
@settings(max_examples=300, deadline=None)
def test_every_scan_mode_agrees_with_the_alternation(data, reps, gaps):
    key = {r: f"<{i}>" for i, r in enumerate(reps)}
    filler = "PQ-ab 张三 é"
    text = ""
    for gap in gaps:
        text += (filler * 8)[:gap] + data.draw(st.sampled_from(reps))
    text += data.draw(st.sampled_from(["", "P", "A", "假", "P-"]))
    assert _core.restore(text, key) == restore_with_re(text, key)
