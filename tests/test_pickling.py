"""Redactors, Redactions, Conversations and PatternMatches survive pickle, as process pools need."""

import pickle
import re

import pytest

from quelt_redact import Conversation, PatternMatch, Redactor

TEXT = "我的手机号是13812345678，邮箱 zhang.san@example.com"


def _upper_faker(value, rng):
    return value.upper() + "-X", []


def _digits_detector(text):
    i = text.find("4242")
    return [PatternMatch("4242", "card_tail", i, i + 4)] if i >= 0 else []


_digits_detector.entity_types = ("card_tail",)


REDACTORS = {
    "default": lambda: Redactor(salt=7),
    "configured": lambda: Redactor(
        languages=["zh", "en"],
        strategies={"phone": {"strategy": "pseudonym", "prefix": "TEL"}, "email": "consistent", "*": "category"},
        salt=b"secret",
        min_confidence=0.2,
        patterns=[{"type": "ticket", "pattern": r"TK-\d{4}", "label": "[TICKET]"}],
        detectors=[_digits_detector],
        fakers={"card_tail": _upper_faker},
        allow=["noreply@example.com", re.compile(r"TK-0\d{3}")],
        deny={"project": ["Apollo", re.compile(r"APL-\d{3}")]},
    ),
    "module tables": lambda: Redactor(salt=7, tables="builtin"),
    "self references": lambda: Redactor(salt=7, self_reference=True),
}


@pytest.mark.parametrize("make", REDACTORS.values(), ids=REDACTORS.keys())
def test_redactor_round_trips_and_behaves_the_same(make):
    redactor = make()
    copy = pickle.loads(pickle.dumps(redactor))
    assert copy == redactor and hash(copy) == hash(redactor)
    text = TEXT + " TK-1234 TK-0123 card 4242, Apollo APL-123, noreply@example.com"
    assert copy.redact(text) == redactor.redact(text)


def test_redactors_differ_by_salt_and_tables():
    assert Redactor(salt=1) != Redactor(salt=2)
    assert Redactor(salt=1, tables="builtin") != Redactor(salt=1)
    # A fresh random salt each: two default Redactors are not the same configuration.
    assert Redactor() != Redactor()


def test_redaction_round_trips_with_read_only_views():
    result = Redactor(salt=3).redact(TEXT)
    copy = pickle.loads(pickle.dumps(result))
    assert copy == result and hash(copy) == hash(result)
    assert copy.restore(copy.text) == TEXT
    with pytest.raises(TypeError, match="read-only"):
        copy.key["x"] = "y"


def test_conversation_round_trips_and_continues():
    conversation = Conversation(Redactor(salt=5))
    conversation.redact(TEXT)
    copy = pickle.loads(pickle.dumps(conversation))
    assert copy == conversation
    second = "再打13812345678"
    assert copy.redact(second) == conversation.redact(second)
    assert copy == conversation
    with pytest.raises(TypeError):
        hash(copy)


def test_pattern_match_keeps_every_field():
    match = PatternMatch("张三", "person", 3, 5, 0.3, 2)
    copy = pickle.loads(pickle.dumps(match, protocol=pickle.HIGHEST_PROTOCOL))
    assert (copy.text, copy.type, copy.start, copy.end, copy.confidence, copy.layer) == ("张三", "person", 3, 5, 0.3, 2)


def test_unpicklable_detector_is_reported():
    redactor = Redactor(salt=1, detectors=[lambda text: []])
    with pytest.raises((pickle.PicklingError, AttributeError)):
        pickle.dumps(redactor)
