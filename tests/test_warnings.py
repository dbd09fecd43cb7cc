"""Redaction warnings: kind, entity type and count, one CLI line per kind, never a value."""

import io
import json
import pickle
import re
import sys

import pytest

from quelt_redact import SALT_ENV, PatternMatch, RedactionWarning, Redactor
from quelt_redact._warnings import KINDS, summary_lines
from quelt_redact.cli import main


@pytest.fixture(autouse=True)
def _no_env_salt(monkeypatch):
    monkeypatch.delenv(SALT_ENV, raising=False)


def test_pool_fallback_names_the_type_and_counts_its_values():
    text = "生日是五月三日，他的生日是六月四日"
    result = Redactor(salt=3).redact(text)
    assert [(w.kind, w.entity_type, w.count) for w in result.warnings] == [
        ("realistic_fallback", "date_of_birth", 2)
    ]
    assert "2 value(s) of type date_of_birth" in str(result.warnings[0])
    assert result.restore(result.text) == text


def test_label_fallback_for_a_detector_type_without_a_table_label():
    def tickets(text):
        return [PatternMatch(m.group(), "ticket", m.start(), m.end()) for m in re.finditer(r"TCK-\d", text)]

    tickets.entity_types = ("ticket",)
    result = Redactor(salt=3, detectors=[tickets]).redact("see TCK-1 and TCK-1")
    assert result.text == "see [TICKET] and [TICKET]"
    assert [(w.kind, w.entity_type, w.count) for w in result.warnings] == [("label_fallback", "ticket", 1)]


def test_a_value_never_appears_in_warnings_or_their_repr():
    result = Redactor(salt=1, strategies={"self_reference": "keep"}, languages=["en"])
    with pytest.warns(Warning):
        r = result.redact("My mother called me")
    shown = repr(r) + "".join(str(w) + repr(w) + json.dumps(w.to_dict()) for w in r.warnings)
    assert "My mother" not in shown and r.warnings


def test_warnings_compare_as_values_and_refuse_unknown_kinds():
    note = RedactionWarning("keep_refused", "self_reference", 2)
    assert note == RedactionWarning("keep_refused", "self_reference", 2)
    assert pickle.loads(pickle.dumps(note)) == note and str(pickle.loads(pickle.dumps(note))) == str(note)
    with pytest.raises(ValueError, match="unknown warning kind 'oops'; choose one of"):
        RedactionWarning("oops", None, 1)
    assert set(KINDS) == {"keep_refused", "realistic_fallback", "label_fallback", "replacement_in_text",
                          "fakes_ran_out", "label_numbering_continued", "match_limit"}


def test_summary_is_one_line_per_kind():
    notes = [
        RedactionWarning("realistic_fallback", "age", 1),
        RedactionWarning("realistic_fallback", "date_of_birth", 2),
        RedactionWarning("label_fallback", "ticket", 3),
        RedactionWarning("realistic_fallback", "age", 1),
    ]
    assert summary_lines(notes) == [
        "no realistic fake could be made for 2 value(s) of type age and 2 value(s) of type date_of_birth; "
        "used the category label instead",
        "no table or pattern gives a label for 3 value(s) of type ticket; used a label made from the type name",
    ]


def test_cli_prints_one_line_per_kind(monkeypatch, capsys, tmp_path):
    monkeypatch.setenv(SALT_ENV, "w")
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO("生日是五月三日，生日是六月四日，今年３０岁".encode())))
    assert main(["redact", "--json"]) == 0
    out, err = capsys.readouterr()
    lines = [line for line in err.splitlines() if line.startswith("warning:")]
    assert lines == [
        "warning: no realistic fake could be made for 2 value(s) of type date_of_birth and 1 value(s) of type age; "
        "used the category label instead"
    ]
    data = json.loads(out)
    assert {(w["kind"], w["entity_type"], w["count"]) for w in data["warnings"]} == {
        ("realistic_fallback", "date_of_birth", 2), ("realistic_fallback", "age", 1)
    }
