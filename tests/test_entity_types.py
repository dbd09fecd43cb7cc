"""Entity types as data: the public list, `quelt-redact types`, and checks of type and validator names."""

import io
import json
import sys

import pytest

from quelt_redact import LANGUAGES, PatternMatch, Redactor, _core, _engine, entity_types
from quelt_redact.cli import main

TYPES = {t.name: t for t in entity_types()}


def test_every_type_of_every_table_is_listed_with_its_tables_and_labels():
    for key in ("shared", *LANGUAGES):
        for record in _core.builtin_patterns(key):
            t = TYPES[record["type"]]
            assert key in t.tables
            assert dict(t.labels)[key] == next(
                r["label"] for r in _core.builtin_patterns(key) if r["type"] == record["type"]
            )


def test_types_of_the_detection_tables_are_listed_too():
    for key in ("shared", *LANGUAGES):
        for record in _engine.detection_table(key):
            assert key in TYPES[record["type"]].tables
    Redactor(strategies={t: "category" for t in TYPES if t != "self_reference"})


def test_fake_availability_agrees_with_the_faker_lookup():
    for t in TYPES.values():
        langs = [k for k in ("shared", *LANGUAGES) if _core.builtin_faker_name(t.name, k)]
        assert list(t.fake_languages) == langs
        assert t.realistic_fake == bool(langs)
        assert t.default_strategy == ("realistic" if langs else "category")
        assert t.description


def test_known_examples():
    assert TYPES["phone"].realistic_fake and {"zh", "en", "ja"} <= set(TYPES["phone"].tables)
    assert TYPES["my_number"].tables == ("ja",) and TYPES["my_number"].default_strategy == "category"
    # Known to the fakers only: a detector of one's own reports it.
    assert TYPES["person"].tables == () and TYPES["person"].realistic_fake
    assert TYPES["custom"].default_strategy == "category"
    assert len(TYPES) == len(entity_types())


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"strategies": {"phones": "mask"}}, r"unknown entity type 'phones' in strategies; did you mean 'phone'\?"),
        ({"strategies": {"emial": "mask"}}, r"did you mean 'email'\?"),
        ({"strategies": {"zzzz": "mask"}}, r"unknown entity type 'zzzz' in strategies; see quelt_redact.entity_types"),
        ({"fakers": {"phnoe": lambda v, rng: ("x", [])}}, r"unknown entity type 'phnoe' in fakers; did you mean 'phone'"),
    ],
)
def test_strategy_for_an_unknown_type_names_the_nearest(kwargs, message):
    with pytest.raises(ValueError, match=message):
        Redactor(**kwargs)


def test_types_of_own_patterns_and_declared_detector_types_are_known():
    def ner(text):
        return []

    with pytest.raises(ValueError, match="entity_types attribute"):
        Redactor(detectors=[ner], strategies={"diagnosis": "mask"})
    ner.entity_types = ["diagnosis"]
    r = Redactor(detectors=[ner], strategies={"diagnosis": "mask", "ticket": "category"},
                 patterns=[{"type": "ticket", "pattern": r"T-\d+"}])
    assert {"diagnosis", "ticket", "phone"} <= r.known_types
    with pytest.raises(TypeError, match=r"detectors\[0\].entity_types must be a list of type names"):
        ner.entity_types = "diagnosis"
        Redactor(detectors=[ner])


@pytest.mark.parametrize(
    "pattern, error, message",
    [
        ({"type": "t", "pattern": "x", "validater": "age"}, ValueError,
         r"unknown key 'validater' in patterns\[0\] \(t\); did you mean 'validator'\?"),
        ({"type": "t", "pattern": "x", "colour": 1}, ValueError, r"unknown key 'colour'.*allowed: type, pattern"),
        ({"type": "t", "pattern": "x", "validator": "luhnn"}, ValueError,
         r"unknown validator 'luhnn' in patterns\[0\] \(t\); did you mean"),
        ({"type": "t", "pattern": "x", "validator": "qqq"}, ValueError, r"choose one of aadhaar, age"),
        ({"type": "t", "pattern": "x", "check_context": 1}, TypeError, "must be true or false"),
        ({"type": "t", "pattern": "x", "group": "g"}, ValueError, r"names no group of the pattern; write \(\?P<g>"),
    ],
)
def test_user_patterns_refuse_unknown_keys_and_validators(pattern, error, message):
    with pytest.raises(error, match=message):
        Redactor(patterns=[pattern])


def test_core_keeps_ignoring_unknown_keys_and_validators():
    [m] = _core.match_patterns("x1", [{"type": "t", "pattern": "x1", "validator": "luhnn", "colour": 1}])
    assert (m.text, m.confidence) == ("x1", 1.0)


def test_a_copied_builtin_record_is_accepted_and_every_builtin_validator_is_known():
    record = dict(_core.builtin_patterns("ja")[2])
    record["type"] = "my_number_copy"
    Redactor(patterns=[record])
    for key in ("shared", *LANGUAGES):
        for r in _core.builtin_patterns(key):
            if "validator" in r:
                Redactor(patterns=[{"type": "t", "pattern": "x", "validator": r["validator"]}])


def test_detected_entity_of_a_declared_type_gets_its_strategy():
    def ner(text):
        return [PatternMatch("Dr Who", "doctor", 0, 6)]

    ner.entity_types = ("doctor",)
    result = Redactor(salt=1, detectors=[ner], strategies={"doctor": "mask"}).redact("Dr Who called")
    assert result.text == "****** called"


def test_cli_types_is_json_in_a_pipe(monkeypatch, capsys):
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(b"")))
    assert main(["types"]) == 0
    data = json.loads(capsys.readouterr().out)
    assert [d["name"] for d in data] == list(TYPES)
    phone = next(d for d in data if d["name"] == "phone")
    assert phone["realistic_fake"] is True and "zh" in phone["tables"]
