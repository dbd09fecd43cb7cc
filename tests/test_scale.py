"""Large inputs: label and fake-pool exhaustion never abort, and the result restores exactly."""

import io
import json
import sys

import pytest

from quelt_redact import SALT_ENV, Redactor
from quelt_redact.cli import main

IPS = [f"10.{i // 65536 % 256}.{i // 256 % 256}.{i % 256}" for i in range(1, 10_301)]
LOG = "\n".join(f"conn from {ip} ok" for ip in IPS)


@pytest.mark.parametrize(
    "strategies, note",
    [
        # The reserved addresses run out after a few hundred values: codes carry on.
        (None, "fakes_ran_out"),
        # Labels run past "(9999)": the numbering carries on.
        ({"ip_address": "category"}, "label_numbering_continued"),
    ],
)
def test_more_distinct_values_than_fakes_or_labels(strategies, note):
    result = Redactor(salt=1, strategies=strategies).redact(LOG)
    assert len(result.key) == len(IPS)
    assert any(w.kind == note and w.count > 0 for w in result.warnings)
    assert not any(ip in result.text for ip in ("10.0.1.1 ", "10.0.40.60 "))
    assert result.restore(result.text) == LOG


def test_numbered_labels_past_twenty_restore_as_themselves():
    # "(" and ")" are marker characters; "[IP已脱敏](21)" must not restore as "[IP已脱敏]" + "(21)".
    text = " ".join(IPS[:30])
    result = Redactor(salt=1, strategies={"ip_address": "category"}).redact(text)
    assert "[IP已脱敏](29)" in result.text
    assert result.warnings == ()
    assert result.restore(result.text) == text


def test_cli_redacts_a_log_with_more_values_than_labels(monkeypatch, capsys, tmp_path):
    monkeypatch.setenv(SALT_ENV, "scale")
    log = tmp_path / "app.log"
    log.write_text(LOG, encoding="utf-8")
    key = tmp_path / "key.json"
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(b""), encoding="utf-8"))
    code = main(["redact", str(log), "--strategy", "ip_address=category", "--key-out", str(key)])
    out, _ = capsys.readouterr()
    assert code == 0
    assert "(10000)" in out and "10.0.40.60" not in out
    assert len(json.loads(key.read_text(encoding="utf-8"))["key"]) == len(IPS)
