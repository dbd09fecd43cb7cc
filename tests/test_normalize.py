"""normalize_text and map_spans_to_original: the rules, the offset map, bad input."""

import unicodedata

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact import _core
from quelt_redact._core import map_spans_to_original, normalize_text

REMOVED = [0x00AD, *range(0x200B, 0x2010), *range(0x202A, 0x202F), *range(0x2066, 0x206A), 0xFEFF]

LOOKALIKES = {
    "A": (0x0391, 0x0410), "B": (0x0392, 0x0412), "C": (0x0421,), "E": (0x0395, 0x0415),
    "H": (0x0397, 0x041D), "I": (0x0399,), "K": (0x039A, 0x041A), "M": (0x039C, 0x041C),
    "N": (0x039D,), "O": (0x039F, 0x041E), "P": (0x03A1, 0x0420), "T": (0x03A4, 0x0422),
    "X": (0x03A7, 0x0425), "Y": (0x0423,), "Z": (0x0396,), "a": (0x03B1, 0x0430),
    "b": (0x0432,), "c": (0x0441,), "e": (0x03B5, 0x0435), "h": (0x043D, 0x04BB),
    "i": (0x03B9, 0x0456), "k": (0x03BA, 0x043A), "m": (0x043C,), "o": (0x03BF, 0x043E),
    "p": (0x03C1, 0x0440), "t": (0x03C4, 0x0442), "v": (0x03BD,), "x": (0x0445,), "y": (0x0443,),
}
LOOKALIKE_OF = {chr(cp): ascii_ for ascii_, cps in LOOKALIKES.items() for cp in cps}

NUMERALS = dict(zip("零一壹二贰三叁四肆五伍六陆七柒八捌九玖", "0112233445566778899"))
SEPARATORS = "\t -./:;\u00b7\u3001"


def test_tables_have_their_sizes():
    assert len(REMOVED) == 16
    assert len(LOOKALIKE_OF) == 47
    assert len(NUMERALS) == 19


# ---- a reference in Python, the oracle of the property tests ----

def is_digit_char(c):
    return c in NUMERALS or unicodedata.category(c) in ("Nd", "Nl", "No")


def reference_normalize(text):
    """The documented algorithm, written plainly with unicodedata."""
    if text.isascii():
        return text, None
    chars, offsets = [], []
    for i, c in enumerate(text):
        if ord(c) in REMOVED:
            continue
        c = LOOKALIKE_OF.get(c, c)
        for out in unicodedata.normalize("NFKC", c):
            chars.append(out)
            offsets.append(i)
    k = 0
    while k < len(chars):
        if not is_digit_char(chars[k]):
            k += 1
            continue
        begin, digits = k, 0
        while k < len(chars) and (is_digit_char(chars[k]) or chars[k] in SEPARATORS):
            digits += is_digit_char(chars[k])
            k += 1
        run = range(begin, k)
        if digits >= 7 and any(chars[m] in NUMERALS for m in run):
            for m in run:
                chars[m] = NUMERALS.get(chars[m], chars[m])
    out = "".join(chars)
    return (text, None) if out == text else (out, offsets)


# ---- the rules, by example ----

@pytest.mark.parametrize(
    "text, expected, offsets",
    [
        ("", "", None),
        ("plain ASCII, even with\ttabs and \x00 NUL", "plain ASCII, even with\ttabs and \x00 NUL", None),
        ("13\u200b8", "138", [0, 1, 3]),
        ("\u0441ar", "car", [0, 1, 2]),
        ("\ufb01", "fi", [0, 0]),
        ("\uff11\uff12\uff13", "123", [0, 1, 2]),
        ("一三八一二三四五六七八", "13812345678", list(range(11))),
        ("一三八 一二三四 五六七八", "138 1234 5678", list(range(13))),
        ("一二三四五六", "一二三四五六", None),
        ("年份2024年", "年份2024年", None),
        ("一三八〇〇〇〇一二三四", "138〇〇〇〇1234", list(range(11))),
        ("我的电话", "我的电话", None),
        # Expansion after a removal: both entries point at the ligature.
        ("\u200b\ufb01x", "fix", [1, 1, 2]),
        # A removed character at either end leaves no trace in the map.
        ("\ufeff\u00e9\u200b", "\u00e9", [1]),
    ],
)
def test_documented_examples(text, expected, offsets):
    assert normalize_text(text) == (expected, offsets)


@pytest.mark.parametrize("cp", REMOVED, ids=hex)
def test_each_format_character_is_removed(cp):
    assert normalize_text(f"1{chr(cp)}2") == ("12", [0, 2])


@pytest.mark.parametrize("char, ascii_", sorted(LOOKALIKE_OF.items()),
                         ids=[f"U+{ord(c):04X}" for c in sorted(LOOKALIKE_OF)])
def test_each_lookalike_becomes_its_ascii_letter(char, ascii_):
    assert normalize_text(f"x{char}y") == (f"x{ascii_}y", [0, 1, 2])


def test_neighbours_of_lookalikes_stay():
    # Greek beta small, Cyrillic be and ghe are not in the table.
    assert normalize_text("\u03b2\u0431\u0433") == ("\u03b2\u0431\u0433", None)


def test_lookalikes_apply_before_compatibility_normalization():
    # Mathematical bold capital alpha normalizes to Greek Alpha, which stays Greek.
    assert normalize_text("\U0001d6a8") == ("\u0391", [0])


@pytest.mark.parametrize(
    "text, expected, offsets",
    [
        ("e\u0301", "e\u0301", None),                      # never composed with its neighbour
        ("e\u200b\u0301", "e\u0301", [0, 2]),              # not even once the gap is gone
        ("\u00e9", "\u00e9", None),                        # precomposed stays precomposed
        ("\u212b", "\u00c5", [0]),                         # ANGSTROM SIGN, a singleton
        ("\u01c6", "d\u017e", [0, 0]),                     # dz with caron: composes inside itself
        ("\u0344", "\u0308\u0301", [0, 0]),                # combining mark that splits in two
        ("\u3382", "\u03bcA", [0, 0]),                     # SQUARE MU A: micro becomes Greek mu
        ("\ufdfa", unicodedata.normalize("NFKC", "\ufdfa"), [0] * 18),  # longest expansion
    ],
)
def test_combining_sequences_and_expansions(text, expected, offsets):
    assert normalize_text(text) == (expected, offsets)


@pytest.mark.parametrize(
    "text, expected, offsets",
    [
        ("\U0001f600\u200b1", "\U0001f6001", [0, 2]),     # offsets count code points, not UTF-16 units
        ("\U0001d7cf\U0001d7d1\U0001d7d6", "138", [0, 1, 2]),   # mathematical digits
        ("\U0001f600\U00020000", "\U0001f600\U00020000", None),  # emoji and CJK extension B
        ("\U0002f800", "\u4e3d", [0]),                    # CJK compatibility ideograph supplement
    ],
)
def test_astral_characters(text, expected, offsets):
    assert normalize_text(text) == (expected, offsets)


@pytest.mark.parametrize("cp", [0x0378, 0x086B, 0xE000, 0xFFFE, 0xFFFF, 0xE0080, 0x10FFFF], ids=hex)
def test_unassigned_private_and_noncharacters_pass_through(cp):
    text = f"a{chr(cp)}b"
    assert normalize_text(text) == (text, None)
    assert normalize_text(f"{chr(cp)}\u200b") == (chr(cp), [0])


def test_every_code_point_takes_its_own_nfkc_form():
    # One long text: no character composes with its neighbour, so the offset
    # map splits the output back into each character's own form.
    cps = [cp for cp in range(0xA0, 0x110000)
           if not 0xD800 <= cp <= 0xDFFF and cp not in REMOVED
           and chr(cp) not in LOOKALIKE_OF and chr(cp) not in NUMERALS
           # Assigned after this interpreter's Unicode version: no reference.
           and unicodedata.category(chr(cp)) != "Cn"]
    # A comma after each character keeps digit runs from forming.
    text = "".join(chr(cp) + "," for cp in cps)
    out, offsets = normalize_text(text)
    pieces = {}
    for ch, i in zip(out, offsets):
        pieces[i] = pieces.get(i, "") + ch
    wrong = [hex(cp) for k, cp in enumerate(cps)
             if pieces.get(2 * k, "") != unicodedata.normalize("NFKC", chr(cp))]
    assert wrong == []


# ---- Chinese numeral runs ----

@pytest.mark.parametrize("sep", list(SEPARATORS), ids=repr)
def test_each_run_separator_joins_a_run(sep):
    assert normalize_text(f"一三八{sep}一二三四")[0] == f"138{sep}1234"


@pytest.mark.parametrize(
    "text, expected",
    [
        ("一三八,一二三四", "一三八,一二三四"),               # the ASCII comma is not a separator
        ("一三八\uff0c一二三四", "一三八,一二三四"),          # nor is a full-width comma, once it is ASCII
        ("一三八\uff1a一二三四", "138:1234"),                 # full-width colon becomes a separator
        ("一三八\uff0d一二三四", "138-1234"),                 # full-width hyphen-minus
        ("一三八\u3000一二三四", "138 1234"),                 # ideographic space
        ("一三八\u200b一二三四", "1381234"),                  # removed before the runs are found
        ("壹叁捌贰叁肆伍陆柒捌玖", "13823456789"),             # the capital forms
        ("零一二三四五六", "0123456"),                       # exactly seven
        ("一二三-四五六", "一二三-四五六"),                   # six digits, separators do not count
        ("1380013800一", "13800138001"),                     # one numeral among ASCII digits
        ("13800138000", "13800138000"),                      # ASCII only: untouched
        ("一三八十二三四五六七", "一三八十二三四五六七"),       # 十 is not a digit and ends the run
        ("一三\u0663\u0664五六七", "13\u0663\u0664567"),      # other Nd digits count and stay
        ("①②③一二三四", "1231234"),                          # circled digits are ASCII by then
        ("号码：一三八一二三四五六七八。", "号码:13812345678。"),
        ("一二三四五六七 ", "1234567 "),                      # trailing separators stay
        ("第一名和第二名", "第一名和第二名"),                 # numerals in words
    ],
)
def test_numeral_runs(text, expected):
    out, offsets = normalize_text(text)
    assert out == expected
    assert (offsets is None) == (out == text)


def test_numeral_scan_resumes_at_the_stopping_character():
    # The first run is too short; the second, after the letter, qualifies.
    assert normalize_text("一二三x一二三四五六七")[0] == "一二三x1234567"


def test_unchanged_non_ascii_text_has_no_map():
    for text in ["Grüße aus Köln", "東京へ行く", "서울", "λόγω"]:
        assert normalize_text(text) == (text, None)


# ---- the offset map as a whole ----

ALPHABET = st.one_of(
    st.sampled_from("ab1 -.:,;\t"),
    st.sampled_from([chr(cp) for cp in REMOVED]),
    st.sampled_from(sorted(LOOKALIKE_OF)),
    st.sampled_from(sorted(NUMERALS)),
    st.sampled_from("〇十年\u00b7\u3001\uff11\uff1a\uff0c\ufb01\u3382\ufdfa\u01c6e\u0301\u212b①\u0663"
                    "\U0001d7cf\U0001f600\U0001d6a8\u00e9"),
    st.characters(blacklist_categories=("Cs", "Cn")),
)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=ALPHABET, max_size=40))
def test_matches_reference(text):
    assert normalize_text(text) == reference_normalize(text)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=ALPHABET, max_size=40), st.data())
def test_mapped_spans_land_on_the_characters_that_produced_them(text, data):
    out, offsets = normalize_text(text)
    if offsets is None:
        assert out == text
        return
    assert len(offsets) == len(out)
    assert offsets == sorted(offsets)
    assert all(0 <= i < len(text) for i in offsets)
    a = data.draw(st.integers(0, len(out)))
    b = data.draw(st.integers(a, len(out)))
    if a == b:
        return
    [(s, e)] = map_spans_to_original([(a, b)], offsets, len(text))
    producers = set(offsets[a:b])
    assert s == offsets[a] and e == offsets[b - 1] + 1
    assert s in producers and e - 1 in producers
    # Everything in between produced part of the span or was removed.
    assert all(i in producers or ord(text[i]) in REMOVED for i in range(s, e))


@settings(max_examples=200, deadline=None)
@given(st.text(st.characters(blacklist_categories=("Cs",)), max_size=60))
def test_map_is_well_formed_for_any_text(text):
    out, offsets = normalize_text(text)
    if offsets is None:
        assert out == text
    else:
        assert out != text
        assert len(offsets) == len(out)
        assert offsets == sorted(offsets)
        assert all(0 <= i < len(text) and ord(text[i]) not in REMOVED for i in offsets)


def test_ten_megabyte_texts():
    ascii_text = "Call 138-1234-5678 now. " * (10 * 2**20 // 24)
    assert normalize_text(ascii_text) == (ascii_text, None)

    unit = "我的电话是一三八\u200b一二三四\u200b五六七八，"  # 19 characters, 17 kept
    text = unit * (10 * 2**20 // len(unit.encode()))
    out, offsets = normalize_text(text)
    assert out == "我的电话是13812345678," * (len(text) // len(unit))
    assert len(offsets) == len(out)
    n = len(text) // len(unit)
    last = (n - 1) * len(unit)
    assert offsets[-17:] == [last + k for k in range(len(unit)) if k not in (8, 13)]


def test_result_is_a_new_exact_str():
    class Sub(str):
        pass

    out, offsets = normalize_text(Sub("abc"))
    assert type(out) is str and out == "abc" and offsets is None
    out, offsets = normalize_text(Sub("\u0441ar"))
    assert type(out) is str and out == "car"


# ---- map_spans_to_original ----

@pytest.mark.parametrize(
    "spans, offset_map, original_len, expected",
    [
        ([(0, 3)], [0, 1, 3], 4, [(0, 4)]),
        ([(0, 2), (2, 3)], [0, 1, 3], 4, [(0, 2), (3, 4)]),
        # The end of the normalized text maps after its last producer, not after a trailing removal.
        ([(1, 3)], [0, 1, 3], 5, [(1, 4)]),
        ([(3, 3)], [0, 1, 3], 5, [(5, 4)]),                     # start at the normalized length
        ([(0, 1)], [4, 4], 5, [(4, 5)]),                        # inside an expansion: the whole character
        ([(1, 2)], [4, 4], 5, [(4, 5)]),
        ([(0, 9), (7, 8)], [0, 1, 3], 4, [(0, 4), (4, 4)]),     # offsets past the map
        ([(0, 0)], [0, 1, 3], 4, [(0, 4)]),                     # an end of 0 cannot be looked up
        ([(2, 1)], [0, 1, 3], 4, [(3, 1)]),                     # each offset on its own
        ([(0, 2)], [9, 2], 4, [(9, 3)]),                        # the map is taken as given
        ([(0, 3), (1, 2)], [], 7, [(7, 7), (7, 7)]),            # an empty map
        ([(0, 3), (5, 1)], None, 0, [(0, 3), (5, 1)]),          # no map: unchanged
        ([], [0, 1], 2, []),
        ([(0, 1)], [2**64 - 2], 1, [(2**64 - 2, 2**64 - 1)]),
        ([(2**64 - 1, 2**64 - 1)], [0], 2**64 - 1, [(2**64 - 1, 2**64 - 1)]),
    ],
)
def test_map_spans(spans, offset_map, original_len, expected):
    assert map_spans_to_original(spans, offset_map, original_len) == expected


def test_map_spans_accepts_tuples_and_keywords_and_returns_new_tuples():
    spans = ((0, 1), (1, 2))
    result = map_spans_to_original(original_len=3, offset_map=(0, 2), spans=spans)
    assert result == [(0, 1), (2, 3)]
    assert type(result) is list and all(type(s) is tuple for s in result)
    unchanged = map_spans_to_original(spans, None, 3)
    assert unchanged == list(spans) and type(unchanged) is list


def test_map_spans_accepts_index_objects_and_tuple_subclasses():
    class Idx:
        def __index__(self):
            return 1

    from collections import namedtuple

    Pair = namedtuple("Pair", "start end")
    assert map_spans_to_original([Pair(0, Idx())], [Idx(), 5], Idx()) == [(1, 2)]


@pytest.mark.parametrize(
    "args, exc, fragment",
    [
        (("0,1", None, 1), TypeError, "argument 'spans'"),
        (([[0, 1]], None, 1), TypeError, "argument 'spans'"),
        (([(0, 1, 2)], None, 1), TypeError, "argument 'spans'"),
        (([(0,)], None, 1), TypeError, "argument 'spans'"),
        (([(0, "1")], None, 1), TypeError, "argument 'spans'"),
        (([(0, 1.0)], None, 1), TypeError, "argument 'spans'"),
        (({(0, 1)}, None, 1), TypeError, "argument 'spans'"),
        (([(-1, 1)], None, 1), OverflowError, ""),
        (([(0, 2**64)], None, 1), OverflowError, ""),
        (([(0, 1)], "01", 1), TypeError, "argument 'offset_map'"),
        (([(0, 1)], {0, 1}, 1), TypeError, "argument 'offset_map'"),
        (([(0, 1)], {0: 1}, 1), TypeError, "argument 'offset_map'"),
        (([(0, 1)], [0, None], 1), TypeError, "argument 'offset_map'"),
        (([(0, 1)], [0, -1], 1), OverflowError, ""),
        (([(0, 1)], [2**64 - 1], 1), OverflowError, ""),
        (([(0, 1)], range(-1, 2), 1), OverflowError, ""),
        (([(0, 1)], None, -1), OverflowError, ""),
        (([(0, 1)], None, None), TypeError, "argument 'original_len'"),
        (([(0, 1)], None, "1"), TypeError, "argument 'original_len'"),
    ],
)
def test_map_spans_bad_arguments(args, exc, fragment):
    with pytest.raises(exc, match=fragment or None):
        map_spans_to_original(*args)


def test_map_spans_accepts_any_sequence_as_map():
    assert map_spans_to_original([(0, 2)], range(3, 6), 9) == [(3, 5)]


def test_map_spans_survives_a_list_that_shrinks_while_converting():
    offsets = [0, 1, 2, 3]

    class Shrink:
        def __index__(self):
            offsets.clear()
            return 0

    offsets[1] = Shrink()
    assert map_spans_to_original([(0, 4)], offsets, 9) in ([(0, 9)], [(0, 1)])


@pytest.mark.parametrize(
    "call",
    [
        lambda: map_spans_to_original([(0, 1)], None),
        lambda: map_spans_to_original([(0, 1)], None, 1, 2),
        lambda: map_spans_to_original([(0, 1)], None, 1, spans=[]),
        lambda: map_spans_to_original([(0, 1)], None, length=1),
    ],
)
def test_map_spans_argument_matching(call):
    with pytest.raises(TypeError):
        call()


# ---- normalize_text argument handling ----

@pytest.mark.parametrize("bad", [b"abc", None, 123, ["a"]])
def test_normalize_text_refuses_non_str(bad):
    with pytest.raises(TypeError, match="argument 'text'"):
        normalize_text(bad)


def test_normalize_text_lone_surrogate_raises_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        normalize_text("12\ud800")


def test_normalize_text_argument_matching():
    assert normalize_text(text="\u0441") == ("c", [0])
    with pytest.raises(TypeError):
        normalize_text()
    with pytest.raises(TypeError):
        normalize_text("a", "b")
    with pytest.raises(TypeError):
        normalize_text(txt="a")


def test_signatures():
    import inspect

    assert str(inspect.signature(_core.normalize_text)) == "(text)"
    assert str(inspect.signature(_core.map_spans_to_original)) == "(spans, offset_map, original_len)"
    assert str(inspect.signature(_core.detect_languages)) == "(text)"
