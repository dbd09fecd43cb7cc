"""The literal prefilter of match_patterns: searching only near the literals a
pattern must contain (or not at all when they are absent) gives exactly the
results of the plain search, which QUELT_PREFILTER=off selects."""

import os
import re
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from quelt_redact._core import builtin_patterns, match_patterns

TABLES = ["shared", "zh", "en", "ja", "ko", "de", "uk", "in", "br"]
ALL_PATTERNS = [p for t in TABLES for p in builtin_patterns(t)]


def run(text, patterns, prefilter):
    old = os.environ.get("QUELT_PREFILTER")
    os.environ["QUELT_PREFILTER"] = "on" if prefilter else "off"
    try:
        got = match_patterns(text, patterns)
    finally:
        if old is None:
            del os.environ["QUELT_PREFILTER"]
        else:
            os.environ["QUELT_PREFILTER"] = old
    return [(m.text, m.type, m.start, m.end, m.confidence, m.layer) for m in got]


def both(text, patterns):
    fast, plain = run(text, patterns, True), run(text, patterns, False)
    assert fast == plain
    return fast


# Trigger words: the literal runs of the tables' own patterns (CJK words,
# keywords, prefixes), so random texts hit the prefilters' literals often.
def trigger_words():
    words = set()
    for p in ALL_PATTERNS:
        for w in re.findall(r"[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]+|[A-Za-z]{2,}", p["pattern"]):
            words.add(w)
    return sorted(words)


TRIGGERS = trigger_words()
PIECES = st.one_of(
    st.sampled_from(TRIGGERS),
    st.sampled_from(TRIGGERS).map(str.upper),
    st.sampled_from(TRIGGERS).map(str.capitalize),
    st.text(alphabet="0123456789", min_size=1, max_size=19),
    st.text(alphabet="０１２３４５６７８９٠١٢", min_size=1, max_size=4),
    st.text(alphabet="的了是在我们公司大学经理号码市区路省", min_size=1, max_size=6),
    st.sampled_from([" ", "  ", "\n", ".", ":", "：", "-", "/", "@", "(", ")", "#", "$", "+", "=",
                     "，", "。", "_", "x", "K", "\u212a", "\u017f", "ß", "İ", "é", "\U0001F600"]),
)
TEXTS = st.lists(PIECES, max_size=40).map("".join)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(text=TEXTS)
def test_tables_give_the_same_results_with_and_without_prefilter(text):
    both(text, ALL_PATTERNS)


@settings(max_examples=100, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(pieces=st.lists(TEXTS, min_size=2, max_size=6), gap=st.integers(0, 80))
def test_tables_agree_when_hits_are_spread_apart(pieces, gap):
    # Filler between pieces moves hits in and out of each other's windows.
    text = ("天" * gap).join(pieces)
    both(text, ALL_PATTERNS)


def test_documented_style_texts_agree_and_find_data():
    text = ("我的手机号是13812345678，邮箱zhang@example.com，住在北京市朝阳区建国路88号。"
            "他是腾讯科技有限公司的副总经理，毕业于清华大学。My SSN is 123-45-6789 and "
            "I had heart surgery in 2019; diagnosed with diabetes. host 10.1.2.3 ") * 3
    got = both(text, ALL_PATTERNS)
    types = {t for _, t, *_ in got}
    assert {"phone", "email", "address", "organization", "job_title", "school", "ssn",
            "medical", "ip_address"} <= types


# Values of the patterns that check their context, and the words, spaces and
# operators of that context, in forms the quick byte tests must leave to the engine.
CONTEXT_PATTERNS = [p for p in ALL_PATTERNS if p.get("check_context")]
CONTEXT_PIECES = st.one_of(
    st.sampled_from(["10.1.2.3", "123-45-6789", "4111 1111 1111 1111", "13812345678", "(11) 91234-5678",
                     "6222 0212 3456 7890", "7"]),
    st.sampled_from(["version", "VER", "v.", "order #", "Order\u00a0#", "product code", "serial#", "ISBN",
                     "\u017fku", "s\u212aU", "calculate", "计算", "订单号", "编号", "版本", "序列号", "verb", "skun"]),
    st.sampled_from([" ", "  ", "\t", "\x0b", "\n", "\u00a0", "\u3000", "\u2028", "\u0085", ""]),
    st.sampled_from(["/", "*", "+", "-", "=", "%", "^", "x", "天", ":", "#", "."]),
)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(text=st.lists(CONTEXT_PIECES, max_size=12).map("".join))
def test_context_checks_agree_with_and_without_prefilter(text):
    both(text, CONTEXT_PATTERNS)


@pytest.mark.parametrize(
    "text, kept",
    [
        ("host 10.1.2.3", True),
        ("version\u00a0 10.1.2.3", False),
        ("Order\u3000#123-45-6789", False),
        ("ISBN\t4111 1111 1111 1111", False),
        ("订单号 13812345678", False),
        ("verb 10.1.2.3", True),
        ("10.1.2.3 \u00a0+ 4", False),
        ("10.1.2.3 + x", True),
        ("123-45-6789\u3000=\u30005", False),
    ],
)
def test_context_drops_version_numbers_and_operands(text, kept):
    assert bool(both(text, CONTEXT_PATTERNS)) == kept


# ---- caller patterns built from a small grammar ----

ATOMS = ["ab", "b", "Ka", "ss", "经理", "公司", "x", r"\d", r"\w", r"\s", ".", "[男女]", "[a-c]",
         r"[\u4e00-\u9fff]", "[^a]", r"\.", "-", r"\b", "(?<!\\d)", "(?<=a)", "(?=b)", r"\G",
         "(?<![a-z0-9])", "[0-9x]", r"[\dK]", "1"]
QUANTS = ["", "", "", "?", "*", "+", "{2}", "{0,3}", "{1,2}?"]


def regexes():
    atom = st.tuples(st.sampled_from(ATOMS), st.sampled_from(QUANTS)).map(
        lambda t: t[0] + (t[1] if not t[0].startswith(("(?", "\\b", "\\G")) else ""))
    return st.recursive(
        st.lists(atom, min_size=1, max_size=4).map("".join),
        lambda inner: st.one_of(
            st.lists(inner, min_size=2, max_size=3).map("|".join),
            st.tuples(st.sampled_from(["(?:", "(", "(?i:", "(?P<g>"]), inner, st.sampled_from(QUANTS))
            .map(lambda t: t[0] + t[1] + ")" + t[2]),
            st.tuples(inner, inner).map("".join),
        ),
        max_leaves=8,
    )


SMALL_TEXTS = st.text(alphabet="abcKkSsx\u212a\u017f经理公司男女天1٣2０ .-\n", max_size=60)


@settings(max_examples=600, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(pattern=regexes(), text=SMALL_TEXTS)
def test_generated_patterns_agree(pattern, text):
    entries = [{"type": "t", "pattern": pattern}, {"type": "u", "pattern": "(?i)" + pattern}]
    try:
        fast = run(text, entries, True)
    except ValueError:
        with pytest.raises(ValueError):
            run(text, entries, False)
        return
    assert fast == run(text, entries, False)


@pytest.mark.parametrize(
    "pattern, text, found",
    [
        # \G holds only where the caller's search starts, never at a window's start.
        (r"\Gb", "ab", []),
        (r"\Gx|yz", "axyz", ["yz"]),
        (r"(?:(?<!\w)|\G)\w\s?x", "ab x", []),
        (r"(?:(?<!\w)|\G)\w\s?x", "a b x", ["b x"]),
        # Caseless k and s also take the Kelvin sign and the long s.
        (r"(?i)kelvin", "\u212aELVIN", ["\u212aELVIN"]),
        (r"(?i:mass)", "MA\u017f\u017f", ["MA\u017f\u017f"]),
        (r"(?i)\b(?:sikh|kiosk)\b", "\u017fIKH si\u212ah KIO\u017f\u212a", ["\u017fIKH", "si\u212ah", "KIO\u017f\u212a"]),
        # A few separators close to the start open small windows.
        (r"(?<![0-9A-Fa-f:.-])[0-9A-Fa-f]{2}(?:[:.-][0-9A-Fa-f]{2}){5}(?![0-9A-Fa-f:.-])",
         "00:1A:2B:3C:4D:5E 00:1A:2B:3C:4D:5E:6F a0-b1-c2-d3-e4-f5", ["00:1A:2B:3C:4D:5E", "a0-b1-c2-d3-e4-f5"]),
        # A rarer literal far from the start rules the pattern out where it is absent.
        (r"(?i:on\s+(?:parole|probation)|incarcerated)", "ON   PAROLE, on probation, Incarcerated, on par",
         ["ON   PAROLE", "on probation", "Incarcerated"]),
        (r"(?i)up\s+sass", "UP \u017fa\u017fs up  SA\u017fS up sa", ["UP \u017fa\u017fs", "up  SA\u017fS"]),
        (r"(?i)up\s+sass", "up up up", []),
        # A class run before its literal: the match starts inside the run that ends at a hit.
        (r"[a-z.]+@[a-z]+", "ab.cd@x 天ab@y a b@c a@@b @a@b", ["ab.cd@x", "ab@y", "b@c", "a@b"]),
        (r"[\u4e00-\u9fffa-z]+@x", "天天a@x 한a@x", ["天天a@x", "a@x"]),
        (r"[a-z]*@q", "@q a@q -@q", ["@q", "a@q", "@q"]),
        (r"[a-z@]+@q", "ab@@q", ["ab@@q"]),
        (r"[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}", "x" * 5000 + "@a.bc " + "天" * 30 + "li.ming@corp.cn",
         ["x" * 5000 + "@a.bc", "li.ming@corp.cn"]),
        # Long lists of letters of other scripts are literals of their own.
        ("[京津沪渝冀豫云辽黑湘皖鲁新苏浙赣鄂桂甘晋蒙陕吉闽贵粤川青藏琼宁][A-Z]", "北京A 粤B 宁c", ["京A", "粤B"]),
        (r"(?i)ß", "\u1e9e", ["\u1e9e"]),
        (r"(?i)é", "É", ["É"]),
        # A look-behind sees text before the window; hits overlap and sit near the merge gap.
        (r"(?<=经)理", "经理理经理", ["理", "理"]),
        (r"a{0,3}aab", "aaaaab" + "x" * 63 + "aab" + "x" * 64 + "aab", ["aaaaab", "aab", "aab"]),
        (r"[\u4e00-\u9fff]{1,3}公司", "天" * 10 + "公司公司" + "天" * 70 + "公司", ["天天天公司", "天天天公司"]),
        # Empty matches cannot carry a literal, so such patterns run plainly.
        (r"x?", "ab", ["", "", ""]),
    ],
)
def test_hazards_of_windows_and_literals(pattern, text, found):
    assert [m[0] for m in both(text, [{"type": "t", "pattern": pattern}])] == found


# ---- many literals in one scan: shared first bytes, words of eight bytes ----

# Letters with case partners (k and s with theirs beyond ASCII), capitals a
# caseless literal folds, one-byte literals and characters of two to four bytes.
LIT_CHARS = ["a", "b", "A", "B", "k", "K", "s", "S", "\u212a", "\u017f", ".", "-", ":", "0", " ", "é", "É", "经", "理",
             "\U0001F600"]


def literal_entry(pair):
    chars, caseless = pair
    escaped = "".join("\\" + c if c in ".-" else c for c in chars)
    return {"type": "t", "pattern": ("(?i)" if caseless else "") + escaped}


LITERAL_ENTRIES = st.lists(
    st.tuples(st.lists(st.sampled_from(LIT_CHARS), min_size=1, max_size=11).map("".join), st.booleans()),
    min_size=1, max_size=30,
)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(entries=LITERAL_ENTRIES, data=st.data())
def test_many_literal_entries_agree(entries, data):
    # Texts made of the literals themselves (in other cases, cut short, run
    # together so that they overlap) and of their characters, so that hits
    # fall at the text's end and on both sides of a literal's eighth byte.
    words = [w for w, _ in entries]
    piece = st.one_of(
        st.sampled_from(words),
        st.sampled_from(words).map(str.swapcase),
        st.sampled_from(words).map(lambda w: w[:-1]),
        st.sampled_from(LIT_CHARS),
    )
    text = "".join(data.draw(st.lists(piece, max_size=30)))
    both(text, [literal_entry(e) for e in entries])


@pytest.mark.parametrize(
    "entries, text, found",
    [
        # A literal exactly at the end, one cut a byte short, and one longer than a word.
        ([("abcdefghij", False), ("xyz", True)], "abcdefghij XY abcdefghij", ["abcdefghij", "abcdefghij"]),
        ([("abcdefghij", False)], "abcdefghi", []),
        # The same letters with case and without: the exact one only where it is exact.
        ([("DOB", False), ("dob", True)], "dob DOB Dob", ["dob", "DOB", "DOB", "Dob"]),
        # A one-byte literal and longer ones that start with its byte, overlapping.
        ([(":", False), ("://", False), ("//a", False)], "a://a:", [":", "://", "//a", ":"]),
        ([("经", False), ("经理", False), ("理经", False)], "经理经理", ["经", "经理", "理经", "经", "经理"]),
        ([("ka", True)], "\u212aA Ka", ["\u212aA", "Ka"]),
    ],
)
def test_literal_entries_near_each_other_and_the_end(entries, text, found):
    assert [m[0] for m in both(text, [literal_entry(e) for e in entries])] == found


@pytest.mark.parametrize(
    "pattern, text",
    [
        # Catastrophic patterns: budget errors must end the scan at the same point.
        (r"(?:a+)+b", "a" * 40 + "b" + "a" * 40),
        (r"(?:x|\w+\s+)*经理", "ab " * 2000 + "经理"),
        (r"(?:(?:(?<!\w)|\G)\w+\s+)?surgery", ("word " * 3000) + "surgery " + "a" * 3000),
        (r"q(?:a|aa)*z|经理", "qa" + "a" * 60 + "经理" + "q" + "a" * 60 + "z"),
        (r"[\u4e00-\u9fff]{0,4}(?:经理|总监)", "天" * 5000 + "经理" + "天" * 50 + "总监"),
        (r"[a-z]+@(?:a+)+b", ("xy@" + "a" * 40 + " ") * 3 + "q@aab"),
        (r"(?<!\d)\d{3}(?:\d+)+x", ("123" + "4" * 40 + " 天 ") * 3 + "1234x"),
    ],
)
def test_long_texts_and_budget_exhaustion_agree(pattern, text):
    both(text, [{"type": "t", "pattern": pattern}])
    # The entries that skipped a start position for running out of steps agree too.
    fast, plain = reports_with_and_without_prefilter(text, [{"type": "t", "pattern": pattern}])
    assert fast == plain


def reports_with_and_without_prefilter(text, patterns):
    """The matches and the entries that ran out of steps, with the prefilter and without."""
    from quelt_redact import _engine

    reports = []
    for setting in ("on", "off"):
        old = os.environ.get("QUELT_PREFILTER")
        os.environ["QUELT_PREFILTER"] = setting
        try:
            matches, limited = _engine.match_patterns_reporting(text, patterns)
        finally:
            if old is None:
                del os.environ["QUELT_PREFILTER"]
            else:
                os.environ["QUELT_PREFILTER"] = old
        reports.append(([(m.text, m.type, m.start, m.end) for m in matches], limited))
    return reports


@settings(max_examples=60, deadline=None)
@given(
    chunks=st.lists(st.text(alphabet="a中é\U0001F600 b", min_size=1, max_size=300), min_size=1, max_size=12),
    pattern=st.sampled_from(["a", "中+", "b\U0001F600?", "é|中a"]),
)
def test_code_point_offsets_of_long_texts_agree_with_python_re(chunks, pattern):
    # Long enough that offsets fall in many blocks of the code-point index.
    text = "".join(chunks) * 3
    want = [(m.group(), m.start(), m.end()) for m in re.finditer(pattern, text)]
    for prefilter in (True, False):
        got = [(t, s, e) for t, _, s, e, _, _ in run(text, [{"type": "t", "pattern": pattern}], prefilter)]
        assert got == want


# ---- engine facts the literal analysis relies on ----

ALL_CHARS = "".join(chr(c) for c in range(1, sys.maxunicode + 1) if not 0xD800 <= c <= 0xDFFF)


def caseless_hits(cls):
    return {text for text, *_ in run(ALL_CHARS, [{"type": "t", "pattern": "(?i)" + cls}], False)}


def test_caseless_ascii_letters_other_than_k_and_s_take_only_their_ascii_pair():
    letters = "abcdefghijlmnopqrtuvwxyz"
    assert caseless_hits("[a-jl-rt-z]") == set(letters + letters.upper())
    # k and s are why the analysis cuts literals there.
    assert caseless_hits("k") == {"k", "K", "\u212a"}
    assert caseless_hits("s") == {"s", "S", "\u017f"}


DIGITS = "".join(c for c in ALL_CHARS if c.isdecimal())


@pytest.mark.parametrize("pattern", [r"\d", r"(?<!\d)\d{2}(?!\d)", r"x?\d", r"[a-z]{0,2}\d"])
# Sparse enough that the hits are kept (dense hits fall back to a plain search).
@pytest.mark.parametrize("text", [ALL_CHARS, ("，天" * 50).join(DIGITS), "x" + ("：" * 99).join(DIGITS)])
def test_every_digit_the_engine_takes_opens_a_window(pattern, text):
    both(text, [{"type": "t", "pattern": pattern}])


def test_ranges_treated_as_caseless_free_have_no_case_partners():
    ranges = [(0x3000, 0x30FF), (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xAC00, 0xD7A3), (0xFF01, 0xFF20)]
    cls = "[" + "".join(f"\\x{{{a:x}}}-\\x{{{b:x}}}" for a, b in ranges) + "]"
    want = {chr(c) for a, b in ranges for c in range(a, b + 1)}
    assert caseless_hits(cls) == want


# ---- windows around runs of digits, and regions with too few digits ----

DIGIT_PATTERNS = [
    r"(?<!\d)\d{3}[-\s]?\d{2}[-\s]?\d{4}(?!\d)",
    r"\d{1,3}岁|(?:年龄|周岁)\s*\d{1,3}|aged\s+\d{1,3}",
    r"(?<![A-Za-z0-9])[A-Z]{2}\d{2}(?:\s?[A-Z0-9]{4}){2,3}",
    r"(?<!\d)(?:\+1[-.\s]?)?\(?\d{3}\)?[-.\s]?\d{3}[-.\s]?\d{4}(?!\d)",
    r"[0-9]{2}x\d",
    r"(?:\d\D){3}",
    r"\d(?:ab|\d{5})",
]
DIGIT_TEXTS = st.lists(
    st.one_of(
        st.text(alphabet="0123456789", min_size=1, max_size=20),
        st.text(alphabet="０１２３４５६٣𝟘", min_size=1, max_size=5),
        st.sampled_from([" ", "-", ".", "(", ")", "+1", "岁", "年龄", "aged ", "x", "ab", "DE", "天",
                         "가", "\ua8d0", "\uab99", "ꙮ"]),
        # Prose longer than a word of eight bytes, which the digit runs pass at once.
        st.sampled_from(["seven days ago, ", "ABCDEFGHIJ", "/:@[`{~\x7f"]),
    ),
    max_size=40,
).map("".join)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(text=DIGIT_TEXTS, gap=st.integers(0, 90))
def test_digit_windows_agree_with_the_plain_search(text, gap):
    # Filler moves runs of digits in and out of each other's windows.
    text = text + "天" * gap + text[::-1]
    both(text, [{"type": "t", "pattern": p} for p in DIGIT_PATTERNS])


def test_every_digit_after_prose_at_every_offset_opens_a_window():
    # Prose is passed eight bytes at a time: a digit anywhere in such a word,
    # or in the last bytes of the text, still starts a run.
    prose = "Seven days, ago: "
    texts = [prose[:k] + d + tail for k in range(len(prose) + 1) for d in "0123456789٣" for tail in ("", " later")]
    for text in texts:
        assert [m[0] for m in both(text, [{"type": "t", "pattern": r"\d"}])] == [c for c in text if c.isdecimal()]


@pytest.mark.parametrize(
    "pattern, text, found",
    [
        # Nine digits spread over more than a match can span are never an SSN.
        (r"(?<!\d)\d{3}-?\d{2}-?\d{4}(?!\d)", "123 45 6789 / 123-45-6789", ["123-45-6789"]),
        # Digits of other scripts count as digits.
        (r"\d{4}", "x٣٣٣٣ ００００ 𝟘𝟘𝟘𝟘", ["٣٣٣٣", "００００", "𝟘𝟘𝟘𝟘"]),
        # A window starts far enough before the digit for the literal prefix.
        (r"(?:年龄|周岁)\s*[:：]?\s*\d{1,3}", "年龄 ：  42", ["年龄 ：  42"]),
        # Windows of neighbouring runs joined into one search.
        (r"\d{2}", "12" + "天" * 10 + "34" + "天" * 40 + "56", ["12", "34", "56"]),
    ],
)
def test_digit_window_hazards(pattern, text, found):
    assert [m[0] for m in both(text, [{"type": "t", "pattern": pattern}])] == found


@pytest.mark.parametrize(
    "pattern, text, found",
    [
        # The look-behind bars a digit before the start only when every branch opens with it.
        (r"(?<!\d)\d{2}|x\d", "1x2 34", ["x2", "34"]),
        (r"(?<![!-/])\d", "a12", ["1", "2"]),
        (r"(?<![A-Za-z0-9])\d{3}", "a123 1234 ٣123", ["123", "٣12"]),
        (r"(?<![\d+])\d{2}", "+12 ٣45 67", ["٣4", "67"]),
        # Caseless letters start with their case partners, the Kelvin sign and the long s.
        (r"(?i)k\d", "\u212a1 K2", ["\u212a1", "K2"]),
        (r"(?i:s)\d{2}", "\u017f12", ["\u017f12"]),
        (r"[\dX]{2}\d", "٣X1", ["٣X1"]),
        (r"(?<!\d)(?i:[A-CEGHJ-PR-TW-Z]{2})\d", "\u212a\u017f1 ab2 Df3 1xy4 xy5", ["\u212a\u017f1", "ab2", "xy5"]),
        (r"[\u0400-\u04ff]\d", "Ж1", ["Ж1"]),
        # Counted digits within the characters a match can span.
        (r"(?<!\d)\d{2}[ -]?\d{2}(?!\d)", "12 3 45 1234 12-34", ["1234", "12-34"]),
        (r"\d\D\d", "1岁2 1 2", ["1岁2", "1 2"]),
    ],
)
def test_start_positions_ruled_out_inside_windows(pattern, text, found):
    assert [m[0] for m in both(text, [{"type": "t", "pattern": pattern}])] == found


def test_dense_digits_run_plainly_and_agree():
    # More runs of digits than the scan keeps: the entries fall back to a plain search.
    text = " ".join(str(i) for i in range(20000)) + " 123-45-6789"
    assert both(text, [{"type": "t", "pattern": DIGIT_PATTERNS[0]}])[-1][0] == "123-45-6789"


@pytest.mark.parametrize(
    "text",
    [
        # Budget errors inside and outside digit windows end the scan at the same point.
        "1" + "a" * 3000 + "1" * 40 + "b",
        ("12 " * 30 + "天" * 100) * 5,
    ],
)
def test_digit_windows_keep_the_budget_behaviour(text):
    patterns = [{"type": "t", "pattern": r"(?:\d+)+b"}, {"type": "u", "pattern": r"\d(?:a|aa)*c"}]
    both(text, patterns)


def detect_with(redactor, text, prefilter):
    old = os.environ.get("QUELT_PREFILTER")
    os.environ["QUELT_PREFILTER"] = "on" if prefilter else "off"
    try:
        return [(m.text, m.type, m.start, m.end, m.confidence) for m in redactor.detect(text)]
    finally:
        if old is None:
            del os.environ["QUELT_PREFILTER"]
        else:
            os.environ["QUELT_PREFILTER"] = old


@pytest.mark.parametrize("tables", ["default", "builtin"])
def test_the_engine_gives_the_same_entities_with_and_without_prefilter(tables):
    import random

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "benchmarks"))
    from _bench import mixed_text

    import corpus
    from quelt_redact import Redactor

    pii = ["liming@corp.cn", "13812345678", "(415) 555-2671", "010-62345678", "110101199003074514",
           "123-45-6789", "4111 1111 1111 1111", "192.168.1.10", "AKIAIOSFODNN7EXAMPLE", "30岁",
           "住在北京市朝阳区建国路88号", "DE89 3704 0044 0532 0130 00", "00:1A:2B:3C:4D:5E", "京A12345"]
    cjk = "的一是在不了有和人这中大为上个国以要他时来用生到作地于出就分对成会可主发年动同工也能下过子说产种面方后多定行学法所民得经"
    texts = [mixed_text(60_000, random.Random(5), pii, 0.1, 0.3, cjk), corpus.server_logs(lines=400),
             corpus.prose(30_000), " ".join(s.text for s in corpus.samples(per_cell=3))]
    redactor = Redactor(salt=1, tables=tables)
    for text in texts:
        assert detect_with(redactor, text, True) == detect_with(redactor, text, False)


HOSTILE = st.lists(
    st.one_of(
        st.sampled_from(["13812345678", "(415) 555-2671", "110101199003074514", "123-45-6789", "4111 1111 1111 1111",
                         "192.168.1.10", "30岁", "年龄：42", "aged 7", "li.ming@corp.cn", "00:1A:2B:3C:4D:5E",
                         "DE89 3704 0044 0532 0130 00", "京A12345", "Sikh", "\u017fikh", "on parole", "AB 12 34 56 C"]),
        st.text(alphabet="0123456789 -.", min_size=1, max_size=30),
        st.text(alphabet="abcxyz.@", min_size=1, max_size=30),
        st.sampled_from([" ", "，", "天", "\n", "@", "１２３", "٣٤٥"]),
    ),
    max_size=30,
).map("".join)


@settings(max_examples=80, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(text=HOSTILE, repeat=st.integers(1, 40))
def test_the_engine_agrees_with_and_without_prefilter_on_hostile_texts(text, repeat):
    from quelt_redact import Redactor

    text = text * repeat
    for redactor in (Redactor(salt=1), Redactor(salt=1, tables="builtin")):
        assert detect_with(redactor, text, True) == detect_with(redactor, text, False)


# The windowed entries run over a text longer than 1 MiB a stretch of this
# many bytes at a time; every stretch boundary below cuts through personal data.
STRETCH = 128 * 1024
CUT_SAMPLES = ["13812345678", "alice.smith@corp.cn", "4111 1111 1111 1111", "110101199003071234", "192.168.1.10",
               "电话：13812345678", "(415) 555-2671", "DE89 3704 0044 0532 0130 00", "卡号 6222 0212 3456 7890 128",
               "00:1A:2B:3C:4D:5E", "年龄：42", "京A12345"]


def cut_text(shift, stretches=9):
    """About `stretches` stretches of filler with a run of samples across each
    boundary, the boundary `shift` bytes from the run's middle."""
    import random

    rng = random.Random(shift)
    filler = "的一是在不了 some words here and there 有和人这中大为上 ".encode()
    out = bytearray()
    for k in range(1, stretches + 1):
        run = " ".join(rng.sample(CUT_SAMPLES, 6)).encode()
        start = k * STRETCH - len(run) // 2 - shift
        while len(out) < start:
            out += filler
        del out[start:]
        while out and out[-1] >= 0x80:  # back to the end of a whole character
            del out[-1]
        out += b" " + run + b" "
    return (out + filler * 40).decode()


@pytest.mark.parametrize("shift", range(-70, 71, 5))
def test_matches_across_stretch_boundaries_agree(shift):
    found = both(cut_text(shift), ALL_PATTERNS)
    assert {"13812345678", "alice.smith@corp.cn", "192.168.1.10"} & {m[0] for m in found}


def test_the_engine_agrees_across_stretch_boundaries():
    from quelt_redact import Redactor

    text = "".join(cut_text(shift, stretches=3) for shift in (-9, 0, 4, 13))
    for redactor in (Redactor(salt=1), Redactor(salt=1, tables="builtin")):
        assert detect_with(redactor, text, True) == detect_with(redactor, text, False)


def test_budget_exhaustion_across_stretch_boundaries_agrees():
    # Start positions that run out of steps on both sides of each boundary.
    text = ""
    for k in range(1, 10):
        text += "天" * ((k * STRETCH - 45 - len(text.encode())) // 3) + ("1" + "4" * 40 + " ") * 2 + "1234x 13812345678 "
    patterns = [{"type": "t", "pattern": r"(?<!\d)\d{3}(?:\d+)+x"}, {"type": "phone", "pattern": r"1[3-9]\d{9}"}]
    fast, plain = reports_with_and_without_prefilter(text, patterns)
    assert fast == plain
    assert fast[1] == [0] and [m[0] for m in fast[0] if m[1] == "t"] == ["1234x"] * 9
