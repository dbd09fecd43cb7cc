"""PseudonymGenerator: stable codes, seeded draws, existing keys, widening."""

import random
import re
import sys
import types

import pytest

from quelt_redact import _core

PG = _core.PseudonymGenerator


def test_same_entity_same_code_and_distinct_entities_distinct_codes():
    gen = PG()
    codes = [gen.get(f"person {i}") for i in range(300)]
    assert len(set(codes)) == 300
    assert all(re.fullmatch(r"P-\d{5}", c) for c in codes)
    assert [gen.get(f"person {i}") for i in range(300)] == codes


@pytest.mark.parametrize("seed", [0, 1, 42, 2**64 - 1])
def test_seeded_codes_are_the_successive_randint_results(seed):
    gen = PG(seed=seed)
    rng = random.Random(seed)
    expected, seen = [], set()
    while len(expected) < 50:
        n = rng.randint(1, 99999)
        if n not in seen:  # a repeated number is redrawn
            seen.add(n)
            expected.append(f"P-{n:05}")
    assert [gen.get(str(i)) for i in range(50)] == expected
    other = PG(seed=seed)
    assert [other.get(f"other {i}") for i in range(5)] == expected[:5]


def test_code_format_prefix_and_padding():
    assert PG(prefix="", seed=1).get("x").startswith("-")
    assert PG(prefix="ORG", code_range=(123456, 123456)).get("x") == "ORG-123456"
    assert PG(code_range=(7, 7)).get("x") == "P-00007"


def test_small_range_widens_after_exhaustion():
    gen = PG(code_range=(1, 9), seed=3)
    first = {gen.get(str(i)) for i in range(9)}
    assert first == {f"P-0000{n}" for n in range(1, 10)}
    tenth = gen.get("10")
    assert tenth not in first
    assert 10 <= int(tenth[2:]) <= 90


def test_unseeded_small_range_widens_too():
    gen = PG(code_range=(1, 2))
    assert {gen.get("a"), gen.get("b")} == {"P-00001", "P-00002"}
    assert 3 <= int(gen.get("c")[2:]) <= 20


def test_full_32_bit_range_unseeded_does_not_wrap():
    gen = PG(code_range=(0, 2**32 - 1))
    assert 0 <= int(gen.get("x")[2:]) < 2**32


@pytest.mark.parametrize("seed", [None, 0])
@pytest.mark.parametrize(
    "lo, hi, wider",
    [
        (0, 0, (0, 10)),  # zero cannot grow by x10
        (1, 1, (1, 10)),
        (2**31, 2**31, (2**31, 2**32 - 1)),  # x10 would pass 32 bits: it stops at the top
    ],
)
def test_exhausted_range_widens_to_the_next_codes(lo, hi, wider, seed):
    gen = PG(code_range=(lo, hi), seed=seed)
    first = [gen.get(str(i)) for i in range(hi - lo + 1)]
    assert {int(c[2:]) for c in first} == set(range(lo, hi + 1))
    extra = gen.get("one more")
    assert extra not in first
    assert wider[0] <= int(extra[2:]) <= wider[1]
    assert gen.get("0") == first[0]


@pytest.mark.parametrize("seed", [None, 0])
def test_a_full_range_at_the_top_fails_with_value_error(seed):
    hi = 2**32 - 1
    gen = PG(code_range=(hi, hi), seed=seed)
    assert gen.get("a") == f"P-{hi}"
    with pytest.raises(ValueError, match=f"every number from {hi} to {hi} is taken"):
        gen.get("b")
    assert gen.get("a") == f"P-{hi}"  # still usable for known entities
    # At the top a free number is still found, however many draws collide.
    gen = PG(code_range=(hi - 1, hi), existing_key={f"P-{hi}": "y"}, seed=seed)
    assert gen.get("z") == f"P-{hi - 1}"
    with pytest.raises(ValueError, match="exhausted"):
        gen.get("w")


def test_existing_key_is_imported_by_prefix_dash():
    key = {"P-00001": "Alice", "PX-1": "Bob", "O-00002": "Acme", "P-00003": "Carol"}
    gen = PG(code_range=(1, 3), existing_key=key, seed=5)
    assert gen.get("Alice") == "P-00001"
    assert gen.get("Carol") == "P-00003"
    # P-00001 and P-00003 are taken: a new entity can only get P-00002 in range
    assert gen.get("Bob") == "P-00002"
    # another prefix neither maps values nor blocks numbers
    org = PG(prefix="O", code_range=(1, 1), existing_key=key)
    assert org.get("Acme") == "O-00002"
    assert org.get("Alice") == "O-00001"


def test_existing_key_duplicate_value_blocks_both_codes():
    key = {"P-00001": "Same", "P-00002": "Same"}
    gen = PG(code_range=(1, 3), existing_key=key)
    assert gen.get("Same") in key
    assert gen.get("New") == "P-00003"


def test_existing_key_is_not_modified():
    key = {"P-00001": "Alice"}
    gen = PG(existing_key=key)
    gen.get("Bob")
    assert key == {"P-00001": "Alice"}


@pytest.mark.parametrize(
    "kwargs, exc",
    [
        ({"seed": -1}, OverflowError),
        ({"seed": 2**64}, OverflowError),
        ({"seed": "1"}, TypeError),
        ({"code_range": [1, 9]}, TypeError),
        ({"code_range": None}, TypeError),
        ({"code_range": (1, 2, 3)}, ValueError),
        ({"code_range": (1,)}, ValueError),
        ({"code_range": (0, 2**32)}, OverflowError),
        ({"code_range": (-1, 5)}, OverflowError),
        ({"code_range": (1.0, 5)}, TypeError),
        ({"code_range": (9, 1)}, ValueError),
        ({"prefix": 1}, TypeError),
        ({"prefix": None}, TypeError),
        ({"existing_key": {"P-1": 1}}, TypeError),
        ({"existing_key": [("P-1", "x")]}, TypeError),
        ({"nope": 1}, TypeError),
    ],
)
def test_constructor_argument_errors(kwargs, exc):
    with pytest.raises(exc):
        PG(**kwargs)


def test_constructor_is_keyword_only_and_get_checks_arguments():
    with pytest.raises(TypeError):
        PG("P")
    gen = PG()
    with pytest.raises(TypeError, match="entity"):
        gen.get(1)
    with pytest.raises(TypeError):
        gen.get()
    assert gen.get(entity="x") == gen.get("x")


def test_low_bound_above_high_bound_message():
    with pytest.raises(ValueError, match="code_range low bound 9 exceeds high bound 1"):
        PG(code_range=(9, 1), seed=1)


def test_seed_accepts_index_objects():
    class Idx:
        def __index__(self):
            return 42

    assert PG(seed=Idx()).get("x") == PG(seed=42).get("x")


def _fake_random_module(monkeypatch, randint):
    module = types.ModuleType("random")

    class Random:
        def __init__(self, seed):
            self.seed = seed

    Random.randint = staticmethod(randint)
    module.Random = Random
    monkeypatch.setitem(sys.modules, "random", module)
    return module


def _internal_error(call, message):
    with pytest.raises(_core.InternalError) as exc:
        call()
    assert str(exc.value) == message


def test_random_failures_are_internal_errors(monkeypatch):
    def boom(a, b):
        raise ZeroDivisionError

    _fake_random_module(monkeypatch, boom)
    gen = PG(seed=1)
    _internal_error(lambda: gen.get("x"), "random.Random.randint failed")

    _fake_random_module(monkeypatch, lambda a, b: -5)
    _internal_error(lambda: PG(seed=1).get("x"), "randint result not u32")
    _fake_random_module(monkeypatch, lambda a, b: "7")
    _internal_error(lambda: PG(seed=1).get("x"), "randint result not u32")

    module = _fake_random_module(monkeypatch, None)

    def bad_init(self, seed):
        raise RuntimeError("no")

    module.Random.__init__ = bad_init
    _internal_error(lambda: PG(seed=1), "random.Random(seed) failed")

    monkeypatch.setitem(sys.modules, "random", None)  # import fails
    _internal_error(lambda: PG(seed=1), "import random failed")


def test_secrets_failures_are_internal_errors(monkeypatch):
    gen = PG()
    module = types.ModuleType("secrets")
    module.randbelow = lambda n: n  # one past the range: still a u32 here
    monkeypatch.setitem(sys.modules, "secrets", module)
    module.randbelow = lambda n: 2**32
    _internal_error(lambda: gen.get("x"), "randbelow result not u32")

    def boom(n):
        raise ValueError("bad")

    module.randbelow = boom
    _internal_error(lambda: gen.get("x"), "secrets.randbelow failed")
    monkeypatch.setitem(sys.modules, "secrets", None)
    _internal_error(lambda: gen.get("x"), "import secrets failed")


def test_reentrant_get_raises_runtime_error(monkeypatch):
    seen = []
    holder = {}

    def randint(a, b):
        try:
            holder["gen"].get("inner")
        except RuntimeError as e:
            seen.append(e)
        return 5

    _fake_random_module(monkeypatch, randint)
    holder["gen"] = PG(seed=1)
    assert holder["gen"].get("outer") == "P-00005"
    assert len(seen) == 1
    monkeypatch.undo()
    assert holder["gen"].get("outer") == "P-00005"
