"""The command line when things go wrong: one line on stderr, a documented
exit status, no traceback, no key file left half written, no original shown."""

import json
import os
import subprocess
import sys

import pytest

import quelt_redact._keyfile
from quelt_redact import SALT_ENV, Conversation, Redactor, _core, cli
from quelt_redact.cli import EXIT_INTERNAL, EXIT_INTERRUPTED, EXIT_USAGE

from cli_common import CLI_SALT, MESSAGE, ORIGINALS, _fixed_salt, message  # noqa: F401 (fixtures)


def one_clean_line(err):
    assert "Traceback" not in err
    assert len(err.strip().splitlines()) == 1, err
    for value in ORIGINALS:
        assert value not in err


def leftovers(directory):
    return [p.name for p in directory.iterdir() if p.name.startswith(".quelt-key-")]


def test_full_disk_on_standard_output_is_one_line_and_exit_2(tmp_path):
    env = {**os.environ, SALT_ENV: CLI_SALT}
    with open("/dev/full", "w") as full:
        done = subprocess.run(
            [sys.executable, "-m", "quelt_redact", "redact", "--key-out", str(tmp_path / "k.json")],
            input=MESSAGE.encode(), stdout=full, stderr=subprocess.PIPE, env=env,
        )
    err = done.stderr.decode()
    assert done.returncode == EXIT_USAGE
    one_clean_line(err)
    assert "cannot write the output" in err
    # The key was complete before the output failed.
    assert json.loads((tmp_path / "k.json").read_text(encoding="utf-8"))["format"] == "quelt-redact-key"
    assert leftovers(tmp_path) == []


def test_key_out_naming_a_directory(run, message, tmp_path):
    code, out, err = run("redact", str(message), "--key-out", str(tmp_path))
    assert (code, out) == (EXIT_USAGE, "")
    assert "is a directory" in err and "exists" not in err
    one_clean_line(err)


@pytest.mark.parametrize("command", ["check", "detect", "scan"])  # redact and restore take many files
def test_surplus_files_get_the_subcommands_usage(run, message, tmp_path, command):
    key = tmp_path / "key.json"
    assert run("redact", str(message), "--key-out", str(key))[0] == 0
    extra = ["--key", str(key)] if command == "check" else []
    code, out, err = run(command, str(message), str(message), *extra)
    assert (code, out) == (EXIT_USAGE, "")
    assert f"usage: quelt-redact {command}" in err
    assert "unrecognized arguments" in err and "Traceback" not in err


def test_restore_json_reports_the_warnings_once(run, message, tmp_path):
    key = tmp_path / "key.json"
    _, redacted, _ = run("redact", str(message), "--key-out", str(key))
    answer = tmp_path / "answer.txt"
    fake = next(k for k, v in json.loads(key.read_text(encoding="utf-8"))["key"].items() if v == ORIGINALS[0])
    # A reserved-range number that no key entry explains: restore reports it as left over.
    other = "19999000001" if fake != "19999000001" else "19999000002"
    answer.write_text(f"call {fake} or {other} now", encoding="utf-8")
    code, out, err = run("restore", str(answer), "--key", str(key), "--json")
    data = json.loads(out)
    assert data["leftovers"] and other in data["leftovers"][0]["message"]
    assert other not in err
    code, out, err = run("restore", str(answer), "--key", str(key))
    assert err.count(other) == 1


def _interrupt(*args, **kwargs):
    raise KeyboardInterrupt


@pytest.mark.parametrize(
    "targets",
    [
        [(cli, "_read_input")],
        [(Conversation, "redact")],
        [(quelt_redact._keyfile, "_dump")],
        [(os, "fsync")],
        [(os, "replace"), (os, "link")],  # an existing key is replaced, a new one linked
        [(cli, "_write")],
    ],
    ids=["reading", "redacting", "writing the key", "syncing the key", "moving the key in place", "writing the output"],
)
@pytest.mark.parametrize("earlier_key", [False, True])
def test_ctrl_c_at_any_stage_leaves_no_partial_key(run, message, tmp_path, monkeypatch, targets, earlier_key):
    key = tmp_path / "key.json"
    if earlier_key:
        assert run("redact", "--key-out", str(key), stdin="邮箱 bob@corp.cn".encode())[0] == 0
    before = key.read_bytes() if earlier_key else None
    for target in targets:
        monkeypatch.setattr(*target, _interrupt)
    args = ["redact", str(message), "--key-out", str(key)]
    if earlier_key:
        args += ["--key", str(key)]
    code, _, err = run(*args)
    monkeypatch.undo()
    assert code == EXIT_INTERRUPTED and "Traceback" not in err
    assert leftovers(tmp_path) == []
    if key.exists() and key.read_bytes() != before:
        # Interrupted after the rename: the new key is whole.
        assert set(json.loads(key.read_text(encoding="utf-8"))["key"].values()) >= set(ORIGINALS)


def test_native_internal_error_is_one_line_and_exit_3(run, message, monkeypatch):
    def broken(*args, **kwargs):
        raise _core.InternalError("pattern cache insertion failed")

    monkeypatch.setattr(Redactor, "_run_engine", broken)
    code, out, err = run("redact", str(message))
    assert (code, out) == (EXIT_INTERNAL, "")
    one_clean_line(err)
    assert "internal error" in err and "pattern cache insertion failed" in err


def test_an_unexpected_exception_shows_its_kind_but_not_its_text(run, message, monkeypatch):
    def broken(*args, **kwargs):
        raise RuntimeError("while handling 13812345678")

    monkeypatch.setattr(Redactor, "_run_engine", broken)
    code, _, err = run("redact", str(message))
    assert code == EXIT_INTERNAL
    one_clean_line(err)
    assert "RuntimeError" in err
