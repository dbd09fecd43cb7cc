"""Plausible misuses of Redactor, redact, Conversation and the command line: each message names
what is wrong and how to put it right, and never shows a personal value."""

import io
import json
import re
import sys

import pytest

from quelt_redact import SALT_ENV, ConfigError, Conversation, KeyFileError, Redactor
from quelt_redact.cli import main

VALUE = "13812345678"


def cli(*argv, stdin=f"手机{VALUE}"):
    """Runs the command; returns its error line (a usage error must exit with status 2)."""
    def run(tmp_path, monkeypatch, capsys):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin.encode())))
        args = [a.replace("TMP", str(tmp_path)) for a in argv]
        with pytest.raises(SystemExit) as info:
            main(args)
        err = capsys.readouterr().err
        assert info.value.code == 2, err
        raise CliFailure(err)

    return run


class CliFailure(Exception):
    pass


def api(fn):
    def run(tmp_path, monkeypatch, capsys):
        fn(tmp_path)

    return run


def saved_conversation(tmp_path):
    (tmp_path / "key.json").write_text("{}")
    conv = Conversation(Redactor(salt=1))
    conv.redact(f"手机{VALUE}")
    conv.save(tmp_path / "key.json")


def config(tmp_path, body):
    path = tmp_path / "settings.toml"
    path.write_text(body, encoding="utf-8")
    return Redactor.from_config(path)


def empty_fake(tmp_path):
    Redactor(salt=1, fakers={"phone": lambda v, rng: ("", [])}).redact(f"手机{VALUE}")


def load_text_as_key(tmp_path):
    (tmp_path / "k.json").write_text(f"phone {VALUE}")
    Conversation.load(tmp_path / "k.json")


def key_out_exists(tmp_path):
    (tmp_path / "key.json").write_text("{}")


MISUSES = [
    # (id, misuse, exception, what the message must say)
    ("strategy for a misspelt type", api(lambda t: Redactor(strategies={"phones": "mask"})),
     ValueError, r"unknown entity type 'phones' in strategies; did you mean 'phone'\?"),
    ("misspelt strategy name", api(lambda t: Redactor(strategies={"phone": "maks"})),
     ValueError, r"unknown strategy 'maks'; did you mean 'mask'\?"),
    ("keep for a type it cannot keep", api(lambda t: Redactor(strategies={"phone": "keep"})),
     ValueError, "'keep' is honoured only for 'self_reference'.*choose another strategy"),
    ("unknown strategy option", api(lambda t: Redactor(strategies={"phone": {"strategy": "mask", "visible": 2}})),
     ValueError, r"unknown keys \['visible'\]; allowed: \["),
    ("misspelt validator", api(lambda t: Redactor(patterns=[{"type": "t", "pattern": "x", "validator": "luhnn"}])),
     ValueError, r"unknown validator 'luhnn' in patterns\[0\] \(t\); did you mean 'credit_card_luhn'\?"),
    ("misspelt pattern key", api(lambda t: Redactor(patterns=[{"type": "t", "pattern": "x", "grup": "g"}])),
     ValueError, r"unknown key 'grup' in patterns\[0\] \(t\); did you mean 'group'\?"),
    ("pattern that does not compile", api(lambda t: Redactor(patterns=[{"type": "t", "pattern": "(x"}])),
     ValueError, r"patterns\[0\] \(t\): Invalid regex"),
    ("unknown language among commas", api(lambda t: Redactor(languages="zh,fr")),
     ValueError, "unknown language 'fr'; choose from zh, en"),
    ("confidence as a percentage", api(lambda t: Redactor(min_confidence=50)),
     ValueError, "between 0 and 1"),
    ("empty salt", api(lambda t: Redactor(salt=b"")),
     ValueError, "salt is empty; pass a non-empty secret, or leave it out"),
    ("whitelist as one string", api(lambda t: Redactor(keep_whitelist="我")),
     TypeError, "keep_whitelist must be a collection of str, not a single str"),
    ("detector that is not a function", api(lambda t: Redactor(detectors=[42])),
     TypeError, r"detectors\[0\] is not callable; pass a function text -> list of PatternMatch"),
    ("faker that is not a function", api(lambda t: Redactor(fakers={"phone": "fake"})),
     TypeError, r"fakers\['phone'\] is not callable; pass a function \(value, ShakeRng\)"),
    ("allow list as one string", api(lambda t: Redactor(allow="400-800-1234")),
     TypeError, "allow must be a list of strings or compiled patterns, not a single str"),
    ("term under two deny types", api(lambda t: Redactor(deny={"project": ["Falcon"], "host": ["Falcon"]})),
     ValueError, "listed under both 'project' and 'host'; keep it under one type"),
    ("empty deny term", api(lambda t: Redactor(deny=["Falcon", ""])),
     ValueError, r"deny\[1\] is empty; an empty term would match everywhere"),
    ("same term allowed and denied", api(lambda t: Redactor(allow=["Falcon"], deny=["Falcon"])),
     ValueError, "in both allow and deny; remove them from one list"),
    ("bytes to redact", api(lambda t: Redactor().redact(VALUE.encode())),
     TypeError, r"text must be a str, not bytes; decode it first"),
    ("a list as the earlier key", api(lambda t: Redactor().redact("x", key=[VALUE])),
     TypeError, "key must be a Redaction, a Conversation or a dict of replacement to original"),
    ("faker that returns an empty fake", api(empty_fake),
     ValueError, "custom faker for type 'phone' returned an empty fake.*return a non-empty string"),
    ("conversation over a non-Redactor", api(lambda t: Conversation({"salt": 1})),
     TypeError, r"redactor must be a Redactor, not dict; pass Redactor\(\.\.\.\)"),
    ("saving over an existing key file", api(saved_conversation),
     FileExistsError, "key.json exists; pass overwrite=True to replace it"),
    ("resuming from foreign data", api(lambda t: Conversation.from_dict({"key": {}})),
     KeyFileError, 'not a quelt-redact-key document'),
    ("loading a text file as key", api(load_text_as_key),
     KeyFileError, "is not valid JSON"),
    ("config with the salt in it", api(lambda t: config(t, f'salt = "{VALUE}"\n')),
     ConfigError, "salt: the salt must not be stored in a file.*salt_env"),
    ("config key misspelt", api(lambda t: config(t, "min_confidense = 0.4\n")),
     ConfigError, r"settings.toml: min_confidense: unknown key; did you mean 'min_confidence'\?"),
    ("CLI strategy for a misspelt type", cli("redact", "--strategy", "bogus_type=mask"),
     CliFailure, "unknown entity type 'bogus_type' in strategies"),
    ("CLI strategy without a name", cli("redact", "--strategy", "phone"),
     CliFailure, "write TYPE=NAME, for example --strategy phone=mask"),
    ("CLI unknown language", cli("detect", "--lang", "zh,xx"),
     CliFailure, "unknown language 'xx'; choose from"),
    ("CLI key file missing", cli("restore", "--key", "TMP/none.json"),
     CliFailure, "cannot read key file .*none.json"),
    ("CLI deny file missing", cli("redact", "--deny-file", "TMP/terms.txt"),
     CliFailure, "--deny-file .*terms.txt: cannot read it"),
    ("CLI config file missing", cli("redact", "--config", "TMP/settings.toml"),
     CliFailure, "settings.toml: cannot read it"),
]


@pytest.mark.parametrize("misuse, error, message", [m[1:] for m in MISUSES], ids=[m[0] for m in MISUSES])
def test_misuse_names_the_fault_and_the_fix(misuse, error, message, tmp_path, monkeypatch, capsys):
    monkeypatch.setenv(SALT_ENV, "misuse")
    with pytest.raises(error) as info:
        misuse(tmp_path, monkeypatch, capsys)
    shown = str(info.value)
    assert re.search(message, shown), shown
    assert VALUE not in shown
    assert not re.search(r"Part \d|faker_reserved", shown)


def test_cli_key_out_over_an_existing_file(tmp_path, monkeypatch, capsys):
    monkeypatch.setenv(SALT_ENV, "misuse")
    key_out_exists(tmp_path)
    with pytest.raises(CliFailure, match=r"exists; pass --key .* or --force"):
        cli("redact", "--key-out", "TMP/key.json")(tmp_path, monkeypatch, capsys)
    assert json.loads((tmp_path / "key.json").read_text()) == {}
