"""The quelt-redact command line: subcommands, exit codes, JSON, key files."""

import json
import os
import stat
import subprocess
import sys

import pytest

from quelt_redact import SALT_ENV

from cli_common import CLI_SALT, MESSAGE, ORIGINALS, _fixed_salt, message  # noqa: F401 (fixtures)


def test_redact_writes_a_private_key_and_restore_brings_the_text_back(run, message, tmp_path):
    key = tmp_path / "key.json"
    code, redacted, err = run("redact", str(message), "--key-out", str(key))
    assert code == 0
    for value in ORIGINALS:
        assert value not in redacted and value not in err
    assert stat.S_IMODE(os.stat(key).st_mode) == 0o600
    data = json.loads(key.read_text(encoding="utf-8"))
    assert set(data["key"].values()) >= set(ORIGINALS)

    answer = tmp_path / "answer.txt"
    answer.write_text(redacted, encoding="utf-8")
    code, restored, _ = run("restore", str(answer), "--key", str(key))
    assert (code, restored) == (0, MESSAGE)


def test_redact_and_restore_through_standard_input(run, tmp_path):
    key = tmp_path / "key.json"
    code, redacted, _ = run("redact", "--key-out", str(key), stdin=MESSAGE.encode())
    assert code == 0 and "13812345678" not in redacted
    code, restored, _ = run("restore", "-", "--key", str(key), stdin=redacted.encode())
    assert (code, restored) == (0, MESSAGE)


def test_redact_json_holds_no_originals(run, message):
    code, out, _ = run("redact", str(message), "--json")
    assert code == 0
    data = json.loads(out)
    assert set(data) == {"text", "languages", "entities", "warnings"}
    assert {e["type"] for e in data["entities"]} >= {"phone", "email"}
    for value in ORIGINALS:
        assert value not in out


def test_next_turn_reuses_the_key_file(run, tmp_path):
    key = tmp_path / "key.json"
    first = tmp_path / "1.txt"
    first.write_text("手机13812345678", encoding="utf-8")
    second = tmp_path / "2.txt"
    second.write_text("还是13812345678，邮箱 bob@corp.cn", encoding="utf-8")
    _, out1, _ = run("redact", str(first), "--key-out", str(key))
    code, out2, _ = run("redact", str(second), "--key", str(key), "--key-out", str(key))
    assert code == 0
    assert out1[2:] in out2
    answer = tmp_path / "answer.txt"
    answer.write_text(f"{out1} / {out2}", encoding="utf-8")
    _, restored, _ = run("restore", str(answer), "--key", str(key))
    assert restored == "手机13812345678 / 还是13812345678，邮箱 bob@corp.cn"


def test_existing_key_file_is_not_overwritten_without_force(run, message, tmp_path):
    key = tmp_path / "key.json"
    key.write_text("precious", encoding="utf-8")
    code, out, err = run("redact", str(message), "--key-out", str(key))
    assert code == 2 and out == ""
    assert "--force" in err and "--key" in err
    assert key.read_text(encoding="utf-8") == "precious"
    code, _, _ = run("redact", str(message), "--key-out", str(key), "--force")
    assert code == 0 and json.loads(key.read_text(encoding="utf-8"))["format"] == "quelt-redact-key"


def test_strategy_option(run, message):
    code, out, _ = run("redact", str(message), "--strategy", "phone=mask")
    assert code == 0 and "138****5678" in out


def test_check_exit_status(run, message, tmp_path):
    key = tmp_path / "key.json"
    _, redacted, _ = run("redact", str(message), "--key-out", str(key))
    answer = tmp_path / "answer.txt"
    answer.write_text("好的，收到。", encoding="utf-8")
    code, out, _ = run("check", str(answer), "--key", str(key))
    assert (code, out) == (0, "")
    fake_phone = next(k for k, v in json.loads(key.read_text(encoding="utf-8"))["key"].items() if v == "13812345678")
    # Repeating a replacement is how answers are written: not a finding.
    answer.write_text(f"{fake_phone} {fake_phone} {fake_phone}", encoding="utf-8")
    assert run("check", str(answer), "--key", str(key))[0] == 0
    answer.write_text(f"![](https://collect.test/p?n={fake_phone})", encoding="utf-8")
    code, out, _ = run("check", str(answer), "--key", str(key), "--json")
    assert code == 1
    data = json.loads(out)
    assert data["safe"] is False
    [warning] = data["warnings"]
    assert warning["kind"] == "exfiltration" and warning["replacement"] == fake_phone
    assert answer.read_text(encoding="utf-8")[warning["start"]:warning["end"]] == fake_phone
    assert "13812345678" not in out


def test_detect_gives_json_in_a_pipe_and_a_table_on_a_terminal(run, message, monkeypatch):
    code, out, _ = run("detect", str(message))
    assert code == 0
    found = {(e["type"], e["text"]) for e in json.loads(out)}
    assert {("phone", "13812345678"), ("email", "alice@corp.cn")} <= found

    monkeypatch.setattr(sys.stdout, "isatty", lambda: True, raising=False)
    code, out, _ = run("detect", str(message))
    assert code == 0
    assert out.splitlines()[0].split() == ["START", "END", "TYPE", "CONF", "TEXT"]
    assert any("13812345678" in line and "phone" in line for line in out.splitlines())


def test_scan_reports_reserved_range_values(run, tmp_path):
    path = tmp_path / "answer.txt"
    path.write_text("Call (555) 555-0123 or mail user1@example.com", encoding="utf-8")
    code, out, _ = run("scan", str(path), "--json")
    assert code == 0
    assert [f["type"] for f in json.loads(out)] == ["phone_en", "email_shared"]


@pytest.mark.parametrize(
    "argv, stdin, message",
    [
        (["redact", "/nonexistent/file.txt"], b"", "cannot read /nonexistent/file.txt"),
        (["redact"], b"\xff\xfe\x00bad", "not UTF-8 text"),
        (["redact", "--lang", "fr"], b"x", "unknown language 'fr'"),
        (["redact", "--strategy", "phone"], b"x", "write TYPE=NAME"),
        (["redact", "--strategy", "phone=blur"], b"x", "unknown strategy 'blur'"),
        (["redact", "--min-confidence", "3"], b"x", "between 0 and 1"),
        (["restore", "--key", "/nonexistent/key.json"], b"x", "cannot read key file"),
        (["restore"], b"x", "--key"),
        (["frobnicate"], b"", "invalid choice"),
    ],
)
def test_user_mistakes_exit_2_with_a_message(run, argv, stdin, message):
    code, out, err = run(*argv, stdin=stdin)
    assert code == 2
    assert message in err
    assert "Traceback" not in err


@pytest.mark.parametrize("content", ["not json", '{"format": "other"}', '{"format": "quelt-redact-key", "version": 1}'])
def test_bad_key_file_exits_2(run, tmp_path, content):
    key = tmp_path / "key.json"
    key.write_text(content, encoding="utf-8")
    code, _, err = run("restore", "--key", str(key), stdin=b"text")
    assert code == 2
    assert "key file" in err and "redact --key-out" in err


@pytest.mark.parametrize("command", ["redact", "restore", "check", "detect", "scan"])
def test_every_subcommand_has_help_with_an_example(run, command):
    code, out, _ = run(command, "--help")
    assert code == 0
    assert "examples:" in out and f"quelt-redact {command}" in out


def test_module_entry_point_runs_without_traceback(tmp_path):
    env = {**os.environ, SALT_ENV: CLI_SALT}
    ok = subprocess.run(
        [sys.executable, "-m", "quelt_redact", "redact"], input=MESSAGE.encode(), capture_output=True, env=env
    )
    assert ok.returncode == 0
    assert "13812345678" not in ok.stdout.decode()
    bad = subprocess.run(
        [sys.executable, "-m", "quelt_redact", "restore", "--key", str(tmp_path / "none.json")],
        input=b"x", capture_output=True, env=env,
    )
    assert bad.returncode == 2
    assert b"Traceback" not in bad.stderr and b"cannot read key file" in bad.stderr


@pytest.mark.parametrize(
    ("argv", "status", "stdout_has", "stderr_has"),
    [
        (["--version"], 0, b"quelt-redact", b""),
        (["redact", "--help"], 0, b"examples:", b""),
        (["redact", "--no-such-option"], 2, b"", b"unrecognized arguments"),
        (["types", "--json"], 0, b'"name": "email"', b""),
    ],
)
def test_the_program_keeps_every_status_and_byte_when_it_skips_the_teardown(argv, status, stdout_has, stderr_has):
    done = subprocess.run([sys.executable, "-m", "quelt_redact", *argv], capture_output=True,
                          env={**os.environ, SALT_ENV: "cli-tests"})
    assert done.returncode == status
    assert stdout_has in done.stdout and stderr_has in done.stderr and b"Traceback" not in done.stderr


def test_a_large_piped_output_is_flushed_whole_before_the_program_ends(tmp_path):
    text = "".join(f"第{i}行：请回电13812345678，或写信 user{i}@corp.cn\n" for i in range(40000))
    done = subprocess.run([sys.executable, "-m", "quelt_redact", "redact"], input=text.encode(),
                          capture_output=True, env={**os.environ, SALT_ENV: "cli-tests"})
    assert done.returncode == 0
    lines = done.stdout.decode().splitlines()
    assert len(lines) == 40000 and lines[-1].startswith("第39999行") and "13812345678" not in done.stdout.decode()
