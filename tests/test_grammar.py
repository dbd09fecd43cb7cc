"""English verb agreement after replaced first-person pronouns, and back."""

import pytest

from quelt_redact import _core

PRONOUNS = ["I", "me", "my", "mine", "myself", "we", "us", "our", "ours", "ourselves"]


def test_self_ref_pronouns_is_a_fresh_list():
    first = _core.self_ref_pronouns()
    assert first == PRONOUNS
    first.clear()
    assert _core.self_ref_pronouns() == PRONOUNS


@pytest.mark.parametrize(
    "text, expected",
    [
        ("P-1 am here. I have it.", "P-1 is here. I have it."),
        ("PERSON-12 have, PERSON-12 do and PERSON-12 don't",
         "PERSON-12 has, PERSON-12 does and PERSON-12 doesn't"),
        ("P-1'm and P-1've", "P-1 is and P-1 has"),
        ("P-1 amazing, p-1 am, P1 am, P-1 Am", "P-1 amazing, p-1 am, P1 am, P-1 Am"),
        ("P-1’m", "P-1’m"),  # typographic apostrophe
        ("XP-1 am", "XP-1 is"),  # the code may carry more capitals
        ("P-１２ am", "P-１２ is"),  # Unicode digits
        ("éP-1 am", "éP-1 am"),  # no word boundary before the code
    ],
)
def test_normalize_with_a_pronoun_in_the_key(text, expected):
    assert _core.normalize_grammar_en(text, ["555-0100", "I"]) == expected


@pytest.mark.parametrize("values", [[], ["555-0100"], ["Me", "i", "MY"], ("Bob",)])
def test_normalize_needs_a_pronoun(values):
    assert _core.normalize_grammar_en("P-1 am here", values) == "P-1 am here"


@pytest.mark.parametrize(
    "text, expected",
    [
        ("I is here", "I am here"),
        ("I has, I does, I doesn't", "I have, I do, I don't"),
        ("AI is, I isn't, i is", "AI is, I isn't, i is"),
        ("", ""),
    ],
)
def test_restore_grammar(text, expected):
    assert _core.restore_grammar_en(text) == expected


def test_contraction_round_trip_comes_back_expanded():
    normalized = _core.normalize_grammar_en("P-1'm sure P-1've", ["I"])
    restored = _core.restore(normalized, {"P-1": "I"})
    assert restored == "I am sure I have"


@pytest.mark.parametrize(
    "call",
    [
        lambda: _core.normalize_grammar_en("t", "I"),
        lambda: _core.normalize_grammar_en("t", [b"I"]),
        lambda: _core.normalize_grammar_en("t"),
        lambda: _core.restore_grammar_en(None),
        lambda: _core.self_ref_pronouns(1),
    ],
)
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()
