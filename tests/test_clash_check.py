"""A replacement that the text already holds is not handed out: the round trip decides."""
import pytest

from quelt_redact import Redactor


@pytest.fixture(scope="module")
def redactor():
    return Redactor(salt=b"clash", strategies={"email": {"strategy": "category", "label": "[MAIL]"}})


@pytest.mark.parametrize("text, replacements", [
    ("write to a@b.com now", {"[MAIL]"}),
    # The literal label would come back as the address: the next form is taken.
    ("the form says [MAIL] so write to a@b.com", {"[MAIL]①"}),
    ("write a@b.com or [MAIL](2) or c@d.org", {"[MAIL]①", "[MAIL]②"}),
    ("[MAIL][MAIL] a@b.com" + " filler" * 2000 + " [MAIL]", {"[MAIL]①"}),
])
def test_replacements_the_text_holds_are_passed_over(redactor, text, replacements):
    red = redactor.redact(text)
    assert set(red.key) == replacements
    assert red.restore(red.text) == text


@pytest.mark.parametrize("n", [1, 32, 33, 40])
def test_a_held_replacement_is_passed_over_among_few_or_many_values(redactor, n):
    # A message's few values are counted one by one, a longer text's through a table.
    addresses = [f"user{i}@b.com" for i in range(n)]
    text = "the form says [MAIL] so write to " + " and ".join(addresses + addresses[:1])
    red = redactor.redact(text)
    assert len(red.entities) == n + 1
    assert "[MAIL]" not in red.key
    assert red.restore(red.text) == text
