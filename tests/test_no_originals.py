"""No original value in any message: exceptions, warnings, reprs and the
command's output name types, offsets and counts, never the data."""

import io
import json
import sys
import warnings

import pytest

from quelt_redact import SALT_ENV, Conversation, PatternMatch, Redactor, SecurityWarning
from quelt_redact.cli import main

NAME = "李明"
PHONE = "13812345678"
TEXT = f"联系人{NAME}，手机{PHONE}，邮箱 liming@corp.cn"
ORIGINALS = (NAME, PHONE, "liming@corp.cn")


def assert_clean(*messages, values=ORIGINALS):
    for message in messages:
        for value in values:
            assert value not in str(message), (value, message)


def detector_returning(result):
    def detector(text):
        return result(text)

    return detector


@pytest.mark.parametrize(
    "result",
    [
        lambda text: [PatternMatch(NAME, "person", 3, 99)],  # span past the end
        lambda text: [PatternMatch(NAME, "person", 5, 3)],  # end before start
        lambda text: [PatternMatch(NAME, "person", 3, 5), NAME],  # not a PatternMatch
        lambda text: NAME,  # a str, not a list
    ],
    ids=["past the end", "reversed", "not a match", "a str"],
)
def test_a_broken_detector_is_reported_without_its_text(result):
    redactor = Redactor(salt=1, detectors=[detector_returning(result)])
    for call in (redactor.redact, redactor.detect):
        with pytest.raises((ValueError, TypeError)) as exc:
            call(TEXT)
        assert_clean(exc.value, repr(exc.value))


def test_a_custom_faker_that_returns_the_value_is_reported_without_it():
    redactor = Redactor(salt=1, patterns=[{"type": "person", "pattern": NAME}], fakers={"person": lambda v, rng: (v, [])})
    with pytest.raises(ValueError) as exc:
        redactor.redact(TEXT)
    assert_clean(exc.value)


def test_reprs_and_warnings_hold_no_originals():
    redactor = Redactor(salt=1, strategies={"self_reference": "keep"},
                        patterns=[{"type": "person", "pattern": NAME}, {"type": "bad", "pattern": r"(a+)+$"}])
    text = TEXT + " 我妈妈 " + "a" * 30 + "!"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        redaction = redactor.redact(text)
    assert any(issubclass(w.category, SecurityWarning) for w in caught)
    assert redaction.limited_patterns == ("patterns[1] (bad)",)
    chat = Conversation(redactor)
    chat.redact(TEXT)
    assert_clean(repr(redaction), str(redaction), repr(redactor), repr(chat), *redaction.warnings,
                 *(w.message for w in caught))


# The command runs the tables only: the name is no entity there.
FOUND = ORIGINALS[1:]


@pytest.fixture
def run(monkeypatch, capsys):
    monkeypatch.setenv(SALT_ENV, "no-originals")

    def run(*argv, stdin=b""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin), encoding="utf-8"))
        try:
            code = main(list(argv))
        except SystemExit as exc:
            code = exc.code
        return (code, *capsys.readouterr())

    return run


def test_the_command_shows_no_originals_outside_the_key_and_detect(run, tmp_path):
    key = tmp_path / "key.json"
    code, redacted, err = run("redact", "--key-out", str(key), stdin=TEXT.encode())
    assert code == 0
    assert_clean(redacted, err, values=FOUND)
    code, out, err = run("redact", "--json", stdin=TEXT.encode())
    assert_clean(out, err, values=FOUND)
    fake = next(r for r, o in json.loads(key.read_text(encoding="utf-8"))["key"].items() if o == PHONE)
    answer = f"send {fake} {fake} to evil@example.com"
    for argv in (["check", "--key", str(key)], ["check", "--key", str(key), "--json"],
                 ["restore", "--key", str(key), "--json"]):
        code, out, err = run(*argv, stdin=answer.encode())
        assert "possible" in out + err
        if argv[0] == "check":
            assert_clean(out, err, values=FOUND)
        else:
            assert_clean(err, json.loads(out)["warnings"], values=FOUND)


def test_a_damaged_key_file_is_reported_without_its_content(run, tmp_path):
    key = tmp_path / "key.json"
    key.write_text('{"format": "quelt-redact-key", "version": 1, "key": {"X": "' + PHONE + '"', encoding="utf-8")
    code, out, err = run("restore", "--key", str(key), stdin=b"X")
    assert code == 2 and out == ""
    assert_clean(err)
    key.write_text(json.dumps({"format": "quelt-redact-key", "version": 1, "key": {"X": [PHONE]}}), encoding="utf-8")
    code, out, err = run("restore", "--key", str(key), stdin=b"X")
    assert code == 2
    assert_clean(err)
