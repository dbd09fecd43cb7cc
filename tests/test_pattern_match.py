"""PatternMatch: construction, read-only fields, equality, hash and repr."""

import math
import struct
import weakref

import pytest

from quelt_redact._core import PatternMatch

MASK = (1 << 64) - 1


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash13(data: bytes) -> int:
    """Reference SipHash-1-3 with a zero key, as a signed 64-bit integer."""
    v0, v1, v2, v3 = 0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573

    def rnd():
        nonlocal v0, v1, v2, v3
        v0 = (v0 + v1) & MASK; v1 = _rotl(v1, 13); v1 ^= v0; v0 = _rotl(v0, 32)
        v2 = (v2 + v3) & MASK; v3 = _rotl(v3, 16); v3 ^= v2
        v0 = (v0 + v3) & MASK; v3 = _rotl(v3, 21); v3 ^= v0
        v2 = (v2 + v1) & MASK; v1 = _rotl(v1, 17); v1 ^= v2; v2 = _rotl(v2, 32)

    tail = len(data) % 8
    blocks = [int.from_bytes(data[i : i + 8], "little") for i in range(0, len(data) - tail, 8)]
    blocks.append(int.from_bytes(data[len(data) - tail :], "little") | ((len(data) & 0xFF) << 56))
    for m in blocks:
        v3 ^= m
        rnd()
        v0 ^= m
    v2 ^= 0xFF
    for _ in range(3):
        rnd()
    h = v0 ^ v1 ^ v2 ^ v3
    return h - (1 << 64) if h >= 1 << 63 else h


def expected_hash(text, type_, start, end):
    data = text.encode() + b"\xff" + type_.encode() + b"\xff" + struct.pack("<QQ", start, end)
    h = siphash13(data)
    return -2 if h == -1 else h


# ---- construction ----


def test_defaults_and_fields():
    m = PatternMatch("abc", "t", 0, 3)
    assert (m.text, m.type, m.start, m.end, m.confidence, m.layer) == ("abc", "t", 0, 3, 1.0, 0)
    assert type(m.confidence) is float and type(m.start) is int
    assert repr(m) == "PatternMatch(text='abc', type='t', start=0, end=3, confidence=1, layer=0)"


def test_keywords_index_objects_and_unchecked_relations():
    class Idx:
        def __index__(self):
            return 7

    m = PatternMatch(text="x", type_="y", start=Idx(), end=2, confidence=2, layer=255)
    assert (m.start, m.end, m.confidence, m.layer) == (7, 2, 2.0, 255)
    big = PatternMatch("x", "y", 2**64 - 1, 0, math.nan)
    assert big.start == 2**64 - 1 and math.isnan(big.confidence)


@pytest.mark.parametrize(
    "kwargs, exc, param",
    [
        ({"start": -1}, OverflowError, None),
        ({"end": 2**64}, OverflowError, None),
        ({"layer": 256}, OverflowError, None),
        ({"layer": -1}, OverflowError, None),
        ({"start": 1.5}, TypeError, "start"),
        ({"end": "3"}, TypeError, "end"),
        ({"text": 1}, TypeError, "text"),
        ({"type_": None}, TypeError, "type_"),
        ({"confidence": "high"}, TypeError, "confidence"),
        ({"confidence": None}, TypeError, "confidence"),
        ({"layer": 1.0}, TypeError, "layer"),
    ],
)
def test_constructor_argument_errors(kwargs, exc, param):
    args = {"text": "a", "type_": "t", "start": 0, "end": 1, **kwargs}
    with pytest.raises(exc) as info:
        PatternMatch(**args)
    if param is not None:
        assert str(info.value).startswith(f"argument '{param}': ")
        assert isinstance(info.value.__cause__, TypeError)


def test_constructor_lone_surrogate_raises_encoding_error():
    with pytest.raises(UnicodeEncodeError):
        PatternMatch("\ud800", "t", 0, 1)


# ---- immutability and type flags ----


def test_fields_are_read_only_and_no_attributes_can_be_added():
    m = PatternMatch("a", "t", 0, 1)
    for name in ("text", "type", "start", "end", "confidence", "layer"):
        with pytest.raises(AttributeError):
            setattr(m, name, getattr(m, name))
        with pytest.raises(AttributeError):
            delattr(m, name)
    with pytest.raises(AttributeError):
        m.extra = 1
    assert not hasattr(m, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(m)


def test_cannot_be_subclassed():
    with pytest.raises(TypeError):
        type("Sub", (PatternMatch,), {})


def test_field_reads_are_fresh_objects():
    m = PatternMatch("some text", "t", 0, 1)
    assert m.text == m.text and m.text is not m.text


# ---- equality and hash ----


def test_equality_ignores_confidence_and_layer():
    a = PatternMatch("a", "t", 0, 1, 1.0, 0)
    b = PatternMatch("a", "t", 0, 1, 0.3, 9)
    assert a == b and not (a != b)
    assert hash(a) == hash(b)
    assert len({a, b}) == 1


@pytest.mark.parametrize(
    "other",
    [
        PatternMatch("b", "t", 0, 1),
        PatternMatch("a", "u", 0, 1),
        PatternMatch("a", "t", 1, 1),
        PatternMatch("a", "t", 0, 2),
        PatternMatch("a\x00", "t", 0, 1),
    ],
)
def test_any_of_four_fields_differing_makes_unequal(other):
    a = PatternMatch("a", "t", 0, 1)
    assert a != other and not (a == other)


def test_never_equal_to_other_types_and_not_orderable():
    m = PatternMatch("a", "t", 0, 1)
    assert m != ("a", "t", 0, 1, 1.0, 0)
    assert not (m == "a")
    assert m.__eq__(("a", "t", 0, 1)) is NotImplemented
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(m, op)(m) is NotImplemented
    with pytest.raises(TypeError):
        m < m  # noqa: B015


class _SaysEqual:
    """An operand whose own __ne__ contradicts its __eq__."""

    def __init__(self, verdict=True):
        self.verdict = verdict

    def __eq__(self, other):
        return self.verdict

    def __ne__(self, other):
        return self.verdict

    __hash__ = None


@pytest.mark.parametrize("verdict, unequal", [(True, False), (False, True), (NotImplemented, True)])
def test_not_equal_negates_the_interpreters_equality(verdict, unequal):
    m = PatternMatch("a", "t", 0, 1)
    other = _SaysEqual(verdict)
    assert (m != other) is unequal
    assert m.__ne__(other) is unequal


def test_not_equal_passes_on_a_failing_equality():
    class Raises:
        def __eq__(self, other):
            raise ZeroDivisionError

    class Truthless:
        def __eq__(self, other):
            return self

        def __bool__(self):
            raise ZeroDivisionError

    m = PatternMatch("a", "t", 0, 1)
    for other in (Raises(), Truthless()):
        with pytest.raises(ZeroDivisionError):
            m != other  # noqa: B015


@pytest.mark.parametrize(
    "fields",
    [
        ("abc", "t", 0, 3),
        ("", "", 0, 0),
        ("中文", "name", 5, 7),
        ("x" * 17, "phone", 2**64 - 1, 2**63),
        ("\U0001F600", "emoji_type", 123456789, 1),
    ],
)
def test_hash_is_siphash13_of_fields(fields):
    assert hash(PatternMatch(*fields)) == expected_hash(*fields)


# ---- repr ----


@pytest.mark.parametrize(
    "confidence, shown",
    [
        (1.0, "1"),
        (0.3, "0.3"),
        (0.5, "0.5"),
        (2, "2"),
        (1e-7, "0.0000001"),
        (1e21, "1" + "0" * 21),
        (-0.0, "-0"),
        (-2.5, "-2.5"),
        (0.1 + 0.2, "0.30000000000000004"),
        (math.nan, "NaN"),
        (math.inf, "inf"),
        (-math.inf, "-inf"),
        (5e-324, "0." + "0" * 323 + "5"),
    ],
)
def test_repr_formats_confidence(confidence, shown):
    m = PatternMatch("a", "t", 0, 1, confidence)
    assert repr(m) == f"PatternMatch(text='a', type='t', start=0, end=1, confidence={shown}, layer=0)"


def test_repr_inserts_text_raw_and_str_is_repr():
    m = PatternMatch("it's\n中", "o'k", 5, 2, 0.3, 255)
    expected = "PatternMatch(text='it's\n中', type='o'k', start=5, end=2, confidence=0.3, layer=255)"
    assert repr(m) == expected
    assert str(m) == expected
