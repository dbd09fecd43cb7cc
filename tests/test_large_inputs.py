"""Large keys and texts: redaction and restore stay complete and exact."""

import random
import re

from quelt_redact import Redactor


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
