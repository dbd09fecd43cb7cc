"""quelt-redact restore and check on answers: leftovers, a wrong key, JSON."""

import io
import json
import sys

import pytest

from quelt_redact import SALT_ENV
from quelt_redact.cli import EXIT_LEFTOVERS, main


@pytest.fixture
def run(monkeypatch, capsys):
    def run(*argv, salt="cli-answers"):
        monkeypatch.setenv(SALT_ENV, salt)
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(b""), encoding="utf-8"))
        try:
            code = main(list(argv))
        except SystemExit as exc:
            code = exc.code
        return (code, *capsys.readouterr())

    return run


@pytest.fixture
def chat(tmp_path, run):
    message = tmp_path / "message.txt"
    message.write_text("我的手机号是13812345678\n", encoding="utf-8")
    key = tmp_path / "key.json"
    code, redacted, _ = run("redact", str(message), "--key-out", str(key))
    assert code == 0
    fake = next(r for r, o in json.loads(key.read_text(encoding="utf-8"))["key"].items() if o == "13812345678")
    return tmp_path, key, redacted, fake


def test_restore_of_rewritten_forms_exits_0(run, chat):
    tmp, key, _, fake = chat
    answer = tmp / "answer.txt"
    answer.write_text(f"好的，{fake[:3]}-{fake[3:7]}-{fake[7:]}。", encoding="utf-8")
    code, out, err = run("restore", str(answer), "--key", str(key))
    assert (code, out, err) == (0, "好的，13812345678。", "")


def test_restore_with_leftovers_warns_and_exits_3(run, chat):
    tmp, key, _, fake = chat
    answer = tmp / "answer.txt"
    answer.write_text(f"号码 9{fake} 与 {fake}", encoding="utf-8")
    code, out, err = run("restore", str(answer), "--key", str(key))
    assert code == EXIT_LEFTOVERS == 3
    assert out == f"号码 9{fake} 与 13812345678"
    assert f"replacement '{fake}' runs on" in err and "13812345678" not in err
    code, out, _ = run("restore", str(answer), "--key", str(key), "--json")
    data = json.loads(out)
    assert code == 3 and data["restored"] == 1
    assert [(w["kind"], w["start"], w["end"]) for w in data["leftovers"]] == [("unrestored", 4, 4 + len(fake))]


def test_restore_with_a_wrong_key_says_so(run, chat, tmp_path):
    tmp, key, redacted, _ = chat
    other_key = tmp_path / "other.json"
    message = tmp / "message.txt"
    assert run("redact", str(message), "--key-out", str(other_key), salt="another-secret")[0] == 0
    answer = tmp / "answer.txt"
    answer.write_text(redacted, encoding="utf-8")
    code, out, err = run("restore", str(answer), "--key", str(other_key))
    # The fake phone of one key means nothing under another: the answer stays as it is.
    assert code == 3 and out == redacted
    assert "none of the fakes in the answer matched the key" in err


def test_check_is_quiet_on_the_redacted_text_itself(run, chat):
    tmp, key, redacted, _ = chat
    answer = tmp / "answer.txt"
    answer.write_text(redacted, encoding="utf-8")
    code, out, _ = run("check", str(answer), "--key", str(key), "--json")
    assert code == 0 and json.loads(out) == {"safe": True, "warnings": []}
