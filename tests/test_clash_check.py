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
