"""Disguised personal data: found in the normalized text, mapped back onto the original."""

import pytest

from quelt_redact._core import (builtin_patterns, detect_languages, map_spans_to_original,
                                match_patterns, merge_entities, normalize_text)


def find(text):
    """The documented chain: languages, normalization, tables, merge, map back."""
    normalized, offsets = normalize_text(text)
    matches = []
    for lang in ["shared", *detect_languages(text)]:
        matches += match_patterns(normalized, builtin_patterns(lang))
    matches = merge_entities(matches)
    spans = map_spans_to_original([(m.start, m.end) for m in matches], offsets, len(text))
    return [(m.type, m.text, text[s:e]) for m, (s, e) in zip(matches, spans)]


@pytest.mark.parametrize(
    "text, original",
    [
        ("手机138\u200b1234\u200b5678请回电", "138\u200b1234\u200b5678"),
        ("手机\u200b13812345678\u200b请回电", "13812345678"),          # removals outside the span stay out
        ("电话：１３８１２３４５６７８", "１３８１２３４５６７８"),
        ("我的电话是一三八一二三四五六七八，谢谢", "一三八一二三四五六七八"),
        ("电话壹叁捌壹贰叁肆伍陆柒捌。", "壹叁捌壹贰叁肆伍陆柒捌"),
        ("电话一三八\u00ad一二三四\u2060五六七八。", None),             # U+2060 is not removed: no phone
        ("手机\U0001f4f1138\ufeff1234\u200d5678", "138\ufeff1234\u200d5678"),  # astral character before
    ],
)
def test_disguised_phone_numbers(text, original):
    phones = [orig for type_, _, orig in find(text) if type_ == "phone"]
    assert phones == ([original] if original else [])
    if original:
        [(type_, found, _)] = [f for f in find(text) if f[0] == "phone"]
        assert found == "13812345678"


def test_several_disguises_in_one_text():
    text = ("联系人电话１３９００１３９０００，备用一三八\u200b一二三四\u200b五六七八，"
            "邮箱 zh\u0430ng.wei@example.com")
    found = {(t, orig) for t, _, orig in find(text)}
    assert ("phone", "１３９００１３９０００") in found
    assert ("phone", "一三八\u200b一二三四\u200b五六七八") in found
    assert ("email", "zh\u0430ng.wei@example.com") in found


def test_undisguised_text_maps_to_itself():
    text = "我的电话是13812345678"
    assert ("phone", "13812345678", "13812345678") in find(text)
    assert normalize_text(text) == (text, None)
