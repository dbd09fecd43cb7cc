"""detect_languages: scripts, fixed order, the ASCII shortcut, bad input."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact._core import detect_languages


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", ["zh"]),
        ("123-456", ["zh"]),
        ("ID 7", ["zh"]),
        ("abc", ["en"]),
        ("a b c", ["en"]),
        ("x" * 1000, ["en"]),
        ("我的电话", ["zh"]),
        ("我的电话 call me", ["zh", "en"]),
        ("东京 ab", ["zh"]),
        ("東京へ行く", ["ja"]),
        ("서울", ["ko"]),
        ("漢字한국", ["ko"]),
        ("あ 한 abc", ["ja", "ko", "en"]),
        ("call 한 me あ", ["ja", "ko", "en"]),
        ("café au lait", ["en"]),
        ("ÉÉÉ", ["zh"]),
        ("\uff21\uff22\uff23", ["zh"]),                 # full-width letters do not count
        ("ab\u00e9", ["zh"]),                           # two ASCII letters only
        ("a\u00e9b\u00e9c", ["en"]),                    # letters need not be adjacent
        # Block edges.
        ("\u3040", ["ja"]), ("\u30ff", ["ja"]), ("\u303f\u3100", ["zh"]),
        ("\uac00", ["ko"]), ("\ud7a3", ["ko"]), ("\uabff\ud7a4", ["zh"]),
        ("\u4e00", ["zh"]), ("\u9fff", ["zh"]), ("\u4dff\ua000", ["zh"]),
        ("\u3400\U00020000\uf900", ["zh"]),             # ideographs outside the block are ignored
        ("\u3131\u314f", ["zh"]),                       # Hangul compatibility jamo are not syllables
        ("\U0001f600 ok!", ["zh"]),
    ],
)
def test_detect_languages(text, expected):
    assert detect_languages(text) == expected


def test_ascii_and_non_ascii_paths_agree():
    # A late non-ASCII character after three letters must still be seen.
    assert detect_languages("abc " * 1000 + "あ") == ["ja", "en"]
    assert detect_languages("abc " * 1000 + "é") == ["en"]


@settings(max_examples=300)
@given(st.text(st.sampled_from("aZ1 éあ한中\uff21\U0001f600"), max_size=12))
def test_matches_the_rule(text):
    kana = any("\u3040" <= c <= "\u30ff" for c in text)
    hangul = any("\uac00" <= c <= "\ud7a3" for c in text)
    ideo = any("\u4e00" <= c <= "\u9fff" for c in text)
    letters = sum(c.isascii() and c.isalpha() for c in text)
    expected = [code for code, found in
                [("ja", kana), ("ko", hangul), ("zh", ideo and not kana and not hangul),
                 ("en", letters >= 3)] if found] or ["zh"]
    assert detect_languages(text) == expected


def test_ten_megabyte_text():
    assert detect_languages("电话 " * (10 * 2**20 // 7) + "abc") == ["zh", "en"]


def test_str_subclass_and_keyword():
    class Sub(str):
        pass

    assert detect_languages(text=Sub("hello")) == ["en"]


@pytest.mark.parametrize("bad", [b"abc", None, 3, ["abc"]])
def test_refuses_non_str(bad):
    with pytest.raises(TypeError, match="argument 'text'"):
        detect_languages(bad)


def test_lone_surrogate_and_argument_matching():
    with pytest.raises(UnicodeEncodeError):
        detect_languages("ab\udc00c")
    with pytest.raises(TypeError):
        detect_languages()
    with pytest.raises(TypeError):
        detect_languages("a", "b")
