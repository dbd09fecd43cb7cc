"""Large keys and texts: redaction and restore stay complete and exact."""

import random
import re

import pytest

from quelt_redact import Redactor, _engine
from test_restore_stream import ALIASES, KEY, PIECES


def test_a_key_of_tens_of_thousands_of_values_restores_exactly():
    rng = random.Random(5)
    phones = sorted({f"1{rng.randint(3, 9)}{rng.randint(0, 10**9 - 1):09d}" for _ in range(20_000)})
    text = "\n".join(f"line {i}: call {p}, reserved 19999000{i % 1000:03d}" for i, p in enumerate(phones))
    redaction = Redactor(salt=b"large", languages=("zh",)).redact(text)
    assert len(redaction.key) >= len(phones)
    assert not set(re.findall(r"\d{11}", redaction.text)) & set(phones)
    assert redaction.restore(redaction.text) == text
    report = redaction.restore_report(redaction.text)
    assert report.text == text


# Forms, a verb to repair and markers, each placed astride a multiple of 1 Mi characters.
ASTRIDE = ["199 9900 0001", "USER12345@EXAMPLE.COM.", "P-00001 is here", "ⓕ张ⓕ三", "Zhang San", "+86 19999000001"]


@pytest.mark.parametrize("marker", [None, "circled_f"])
def test_a_long_answer_restores_as_the_whole_text_report_does(marker):
    # Past 4 Mi characters restore reads the answer a piece at a time; the report reads it whole.
    restorer = _engine.Restorer(KEY, ALIASES, ["call 19999000001"], marker)
    rng = random.Random(marker is None)
    # Plain filler with the pieces an answer is made of strewn through it.
    text = "".join(rng.choice(PIECES) if rng.random() < 0.05 else "电话 abc，" for _ in range(1_100_000))
    assert len(text) > (len(ASTRIDE) + 1) << 20
    for k, piece in enumerate(ASTRIDE, 1):
        at = (k << 20) - 4
        text = text[:at] + piece + text[at + len(piece):]
    restored = restorer.restore(text)
    assert restored == restorer.report(text)[0]
    assert "13812345678" in restored and "王伟" in restored


def test_a_long_answer_that_will_not_encode_fails_as_the_whole_text():
    restorer = _engine.Restorer(KEY)
    text = "电话 19999000001 " * (1 << 19) + "\ud800"
    with pytest.raises(UnicodeEncodeError) as failed:
        restorer.restore(text)
    assert failed.value.start == len(text) - 1
