"""Redaction.entities held natively behaves as the tuple of PatternMatch it stands for."""

import pickle

import pytest

from quelt_redact import Conversation, Redactor
from quelt_redact._core import PatternMatch
from quelt_redact._entities import Entities

TEXT = "call 13812345678 or mail alice@corp.cn, my friend; again 13812345678 and bob@example.org"


@pytest.fixture(scope="module")
def redaction():
    return Redactor(salt=b"lazy", languages=["zh", "en"]).redact(TEXT)


@pytest.fixture(scope="module")
def eager(redaction):
    return tuple(redaction.entities)


def test_is_held_natively_and_matches_the_text(redaction, eager):
    assert isinstance(redaction.entities, Entities)
    assert len(redaction.entities) == len(eager) >= 4
    assert all(isinstance(e, PatternMatch) for e in eager)
    assert [TEXT[e.start : e.end] for e in eager] == [e.text for e in eager]


def test_equal_and_hashed_as_the_tuple(redaction, eager):
    ents = redaction.entities
    assert ents == eager and eager == ents and not (ents != eager)
    assert hash(ents) == hash(eager)
    assert ents != list(eager)  # as the tuple it replaces
    assert ents != eager[:-1] and ents != eager[1:] + eager[:1]
    again = Redactor(salt=b"lazy", languages=["zh", "en"]).redact(TEXT).entities
    assert ents == again and hash(ents) == hash(again)
    other = Redactor(salt=b"lazy", languages=["zh", "en"]).redact(TEXT + " 13912345678").entities
    assert ents != other
    assert (ents < other) == (eager < tuple(other))
    assert ents <= eager and ents >= eager and not ents < eager


@pytest.mark.parametrize("index", [0, 1, -1, -2, 2])
def test_indexing(redaction, eager, index):
    assert redaction.entities[index] == eager[index]
    assert redaction.entities[index].confidence == eager[index].confidence


@pytest.mark.parametrize("bad", [10**6, -(10**6)])
def test_index_out_of_range(redaction, bad):
    with pytest.raises(IndexError):
        redaction.entities[bad]


def test_index_type(redaction):
    with pytest.raises(TypeError):
        redaction.entities["0"]


@pytest.mark.parametrize("cut", [slice(None), slice(1, 3), slice(-2, None), slice(None, None, -1),
                                 slice(0, 100, 2), slice(3, 1), slice(-100, 100)])
def test_slicing(redaction, eager, cut):
    got = redaction.entities[cut]
    assert isinstance(got, tuple) and got == eager[cut]


def test_sequence_behaviour(redaction, eager):
    ents = redaction.entities
    assert list(iter(ents)) == list(eager)
    assert list(reversed(ents)) == list(reversed(eager))
    assert eager[1] in ents and ents.index(eager[1]) == 1 and ents.count(eager[0]) == 1
    assert ents + () == eager and () + ents == eager
    assert bool(ents)


def test_pickles_to_equal_entities(redaction, eager):
    back = pickle.loads(pickle.dumps(redaction.entities))
    assert isinstance(back, Entities) and back == eager
    assert [(e.confidence, e.layer) for e in back] == [(e.confidence, e.layer) for e in eager]
    whole = pickle.loads(pickle.dumps(redaction))
    assert whole == redaction and whole.entities == eager


def test_repr_shows_no_original(redaction):
    shown = repr(redaction.entities) + repr(redaction) + str(redaction.entities)
    for e in redaction.entities:
        assert e.text not in shown


def test_empty_and_large():
    r = Redactor(salt=b"lazy").redact("nothing personal here")
    assert r.entities == () and len(r.entities) == 0 and list(r.entities) == []
    big = Redactor(salt=b"lazy").redact("13812345678 " * 20_000)
    ents = big.entities
    assert len(ents) == len(list(ents)) == 20_000
    assert ents[-1].start == 12 * 19_999 and ents[-1].text == "13812345678"


def test_conversation_turns_hold_them_too():
    conv = Conversation(Redactor(salt=b"lazy"))
    first = conv.redact("mail alice@corp.cn")
    assert isinstance(first.entities, Entities) and first.entities[0].text == "alice@corp.cn"


@pytest.mark.parametrize(
    "state",
    [
        ([("phone", 1.0, 0)], ["13812345678"], b"\x00" * 23),  # not whole records
        ([("phone", 1.0, 0)], ["13812345678"], b"\x00" * 16 + b"\x01\x00\x00\x00" + b"\x00" * 4),  # text 1
        ([("phone", 1.0, 0)], ["13812345678"], b"\x00" * 20 + b"\x05\x00\x00\x00"),  # kind 5
        ([("phone", 1.0, 0)], ["13812345678"], (5).to_bytes(8, "little") + (1).to_bytes(8, "little") + b"\x00" * 8),  # ends first
        ([("phone", "1", 0)], ["x"], b""),
    ],
)
def test_broken_state_fails_cleanly(state):
    from quelt_redact._engine import EntityArray

    with pytest.raises((ValueError, TypeError)):
        EntityArray(*state)
