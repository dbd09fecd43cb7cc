"""Configuration files: the example loads, every key is checked, errors name file, key and fix."""

import io
import os
import sys
from pathlib import Path

import pytest

from quelt_redact import SALT_ENV, ConfigError, Redactor
from quelt_redact.cli import main

EXAMPLE = Path(__file__).resolve().parent.parent / "examples" / "quelt-redact.toml"
TEXT = "Call 400-800-1234 or 13812345678 about Project Falcon on db01.internal, ticket TCK-123456"


@pytest.fixture(autouse=True)
def _no_env_salt(monkeypatch):
    monkeypatch.delenv(SALT_ENV, raising=False)


def test_the_example_file_loads_and_applies():
    r = Redactor.from_config(EXAMPLE)
    assert r.languages == ("zh", "en")
    result = r.redact(TEXT)
    assert "400-800-1234" in result.text  # allowed
    assert "138****5678" in result.text  # phone = "mask"
    assert "[PROJECT]" in result.text and "[TICKET]" in result.text
    assert "db01.internal" not in result.text
    assert result.restore(result.text) == TEXT


def write(tmp_path, text):
    path = tmp_path / "settings.toml"
    path.write_text(text, encoding="utf-8")
    return path


def test_salt_comes_from_the_named_variable(tmp_path, monkeypatch):
    path = write(tmp_path, 'salt_env = "TEAM_SALT"\n')
    monkeypatch.setenv("TEAM_SALT", "s3cret-value")
    text = "手机13812345678"
    assert Redactor.from_config(path).redact(text).text == Redactor(salt="s3cret-value").redact(text).text
    assert "s3cret" not in repr(Redactor.from_config(path))


@pytest.mark.parametrize(
    "body, key, message",
    [
        ('langauges = ["zh"]', "langauges", "unknown key; did you mean 'languages'?"),
        ('salt = "hunter2"', "salt", 'must not be stored in a file.*salt_env = "MY_APP_SALT"'),
        ("languages = 3", "languages", r'got an integer; write a list of table keys, e.g. languages = \["zh", "en"\]'),
        ('languages = ["fr"]', "languages", "unknown language 'fr'; choose from zh, en"),
        ("min_confidence = 1.5", "min_confidence", "1.5 is outside 0 to 1; write a number from 0 to 1"),
        ('min_confidence = "high"', "min_confidence", "got a string; write a number"),
        ('[strategies]\nphone = "maks"', "strategies.phone", "unknown strategy 'maks'; did you mean 'mask'?"),
        ('[strategies]\nphones = "mask"', "strategies", "unknown entity type 'phones' in strategies; did you mean 'phone'"),
        ('[strategies]\nphone = { strategy = "mask", colour = 1 }', "strategies.phone", "unknown keys"),
        ("[[patterns]]\ntype = 't'\npattern = '('", r"patterns\[0\]", "Invalid regex"),
        ("[[patterns]]\ntype = 't'\npattern = 'x'\nvalidater = 'age'", r"patterns\[0\]", "did you mean 'validator'"),
        ("allow = [1]", "allow", "got an array; write a list of exact strings"),
        ("allow_patterns = ['(']", "allow_patterns", "Invalid regex"),
        ('[deny]\nProject = ["x"]', "deny", "must be a snake_case name"),
        ('salt_env = "NOT_SET_ANYWHERE"', "salt_env", "NOT_SET_ANYWHERE is not set or empty; export it"),
        ('salt_env = "has space"', "salt_env", "got a string; write the NAME of the environment variable"),
        ("languages = [", None, "not valid TOML"),
        ('tables = "all"', "tables", 'write one of "default" and "builtin"'),
        ('self_reference = "yes"', "self_reference", "got a string; write true or false"),
    ],
)
def test_errors_name_the_file_the_key_and_the_fix(tmp_path, body, key, message):
    path = write(tmp_path, body + "\n")
    with pytest.raises(ConfigError, match=message) as info:
        Redactor.from_config(path)
    shown = str(info.value)
    assert shown.startswith(f"{path}: " + (f"{key.replace(chr(92), '')}: " if key else ""))
    assert info.value.path == str(path)
    assert "hunter2" not in shown


def test_a_missing_file_is_a_config_error(tmp_path):
    with pytest.raises(ConfigError, match="cannot read it: No such file"):
        Redactor.from_config(tmp_path / "absent.toml")


def test_detectors_and_fakers_join_a_file(tmp_path):
    def ner(text):
        return []

    ner.entity_types = ["diagnosis"]
    path = write(tmp_path, '[strategies]\ndiagnosis = "mask"\n')
    assert "diagnosis" in Redactor.from_config(path, detectors=[ner]).known_types
    with pytest.raises(ConfigError, match="entity_types attribute"):
        Redactor.from_config(path)


@pytest.fixture
def run(monkeypatch, capsys):
    monkeypatch.setenv(SALT_ENV, "cli")

    def run(*argv, stdin=""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin.encode())))
        try:
            code = main(list(argv))
        except SystemExit as exc:
            code = exc.code
        return (code, *capsys.readouterr())

    return run


def test_cli_config_before_or_after_the_command(run):
    for argv in (["--config", str(EXAMPLE), "redact"], ["redact", "--config", str(EXAMPLE)]):
        code, out, _ = run(*argv, stdin=TEXT)
        assert code == 0 and "138****5678" in out and "400-800-1234" in out


def test_cli_options_override_the_file(run):
    code, out, _ = run("redact", "--config", str(EXAMPLE), "--strategy", "phone=category", stdin=TEXT)
    assert code == 0 and "138****5678" not in out and "13812345678" not in out


def test_cli_allow_and_deny_files(run, tmp_path):
    allow, deny = tmp_path / "allow.txt", tmp_path / "deny.txt"
    allow.write_text("13800000000\n\n", encoding="utf-8")
    deny.write_text("蓝鲸计划\nProject Falcon\n", encoding="utf-8")
    code, out, _ = run("redact", "--allow-file", str(allow), "--deny-file", str(deny),
                       stdin="蓝鲸计划 13800000000 13812345678")
    assert code == 0
    assert out.startswith("[CUSTOM] 13800000000 ") and "13812345678" not in out
    more = tmp_path / "more.txt"
    more.write_text("build-99.internal\n", encoding="utf-8")
    code, out, _ = run("detect", "--json", "--deny-file", str(more), "--config", str(EXAMPLE),
                       stdin="Project Falcon on build-99.internal")
    assert code == 0 and '"project"' in out and '"custom"' in out
    # The same term under the file's type and the list's "custom" is refused, not guessed.
    code, _, err = run("detect", "--deny-file", str(deny), "--config", str(EXAMPLE), stdin="x")
    assert code == 2 and "listed under both 'project' and 'custom'" in err


def test_cli_config_errors_are_one_line(run, tmp_path):
    path = write(tmp_path, 'salt = "hunter2"\n')
    code, out, err = run("redact", "--config", str(path), stdin="x")
    assert code == 2 and err.startswith(f"quelt-redact: error: {path}: salt: ") and "hunter2" not in err
    code, _, err = run("redact", "--deny-file", str(tmp_path / "none.txt"), stdin="x")
    assert code == 2 and "--deny-file" in err and "cannot read it" in err


def test_tables_and_self_reference_come_from_the_file(tmp_path):
    path = write(tmp_path, 'tables = "builtin"\nself_reference = true\n')
    r = Redactor.from_config(path)
    assert [e.type for e in r.detect("I am here")] == ["self_reference"]
    assert r.languages_of("Meu telefone é 61 9141-7776") == ("en",)


def test_term_files_are_read_beside_the_file(tmp_path):
    (tmp_path / "lists").mkdir()
    (tmp_path / "lists" / "projects.txt").write_text("蓝鲸计划\n\nProject Falcon\n", encoding="utf-8")
    (tmp_path / "lists" / "allow.txt").write_text("13800000000\n", encoding="utf-8")
    path = write(tmp_path, 'allow_files = ["lists/allow.txt"]\n[deny_files]\nproject = ["lists/projects.txt"]\n')
    result = Redactor.from_config(path).redact("蓝鲸计划 13800000000 13812345678 Project Falcon")
    assert result.text.startswith("[PROJECT] 13800000000 ") and result.text.endswith("[PROJECT]①")
    path = write(tmp_path, 'deny = ["x-ray"]\ndeny_files = ["lists/projects.txt"]\n')
    assert Redactor.from_config(path).redact("蓝鲸计划 x-ray").text == "[CUSTOM] [CUSTOM]①"
    path = write(tmp_path, 'deny_files = ["lists/none.txt"]\n')
    with pytest.raises(ConfigError, match=r"deny_files: cannot read .*none.txt.*relative paths start at this file's folder"):
        Redactor.from_config(path)
