"""ShakeRng: the SHAKE-256 stream, randint's rejection rule, choice and their errors."""

import hashlib
import random

import pytest

from quelt_redact import _core
from reference_fakes import RefRng

SHAKE_EMPTY = ("46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
               "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be")
SHAKE_ABC = ("483366601360a8771c6863080cc4114d8db44530f8f1e1ee4f94ea37e78b5739"
             "d5a15bef186a5386c75744c0527e1faa9f8726e462a12a4feb06bd8801e751e4")


def stream_bytes(rng, n):
    # randint(0, 255) never rejects: it hands out the next stream byte.
    return bytes(rng.randint(0, 255) for _ in range(n))


@pytest.mark.parametrize("seed, hexdigest", [(b"", SHAKE_EMPTY), (b"abc", SHAKE_ABC)])
def test_published_shake256_vectors(seed, hexdigest):
    assert stream_bytes(_core.ShakeRng(seed), 64).hex() == hexdigest


@pytest.mark.parametrize("seed_len", [0, 1, 32, 135, 136, 137, 272, 500])
def test_stream_is_shake256_across_blocks(seed_len):
    seed = bytes(random.Random(seed_len).randrange(256) for _ in range(seed_len))
    assert stream_bytes(_core.ShakeRng(seed), 700) == hashlib.shake_256(seed).digest(700)


def test_mixed_draws_consume_the_stream_without_gaps():
    # Draws of 1, 2, 3 and 8 bytes (with rejections) crossing many 136-byte
    # block boundaries, compared draw for draw with the reference model.
    rnd = random.Random(3)
    ranges = [(0, 9), (7, 7), (1, 65535), (-(2**63), 2**63 - 1), (0, 2**20), (-5, 5),
              (0, 255), (1000, 99999), (0, 2**63 - 1), (-1, 0), (0, 250)]
    for trial in range(20):
        seed = rnd.randbytes(32)
        ours, ref = _core.ShakeRng(seed), RefRng(seed)
        for _ in range(300):
            a, b = rnd.choice(ranges)
            assert ours.randint(a, b) == ref.randint(a, b)


def first_seed_where(pred):
    for i in range(10000):
        seed = i.to_bytes(4, "big")
        if pred(hashlib.shake_256(seed).digest(16)):
            return seed
    raise AssertionError("no such seed")


def test_randint_0_9_rejects_bytes_250_to_255():
    seed = first_seed_where(lambda d: d[0] >= 250 and d[1] < 250)
    out = hashlib.shake_256(seed).digest(2)
    assert _core.ShakeRng(seed).randint(0, 9) == out[1] % 10


def test_randint_equal_bounds_consumes_one_byte():
    seed = b"seed"
    rng = _core.ShakeRng(seed)
    assert rng.randint(7, 7) == 7
    assert rng.randint(0, 255) == hashlib.shake_256(seed).digest(2)[1]


def test_two_byte_and_full_range_draws_are_big_endian():
    seed = first_seed_where(lambda d: True)
    out = hashlib.shake_256(seed).digest(10)
    rng = _core.ShakeRng(seed)
    x = int.from_bytes(out[:2], "big")
    if x < 65535:  # 65536 - 65536 % 65535 = 65535 is the rejection limit
        assert rng.randint(1, 65535) == 1 + x % 65535
    full = _core.ShakeRng(seed).randint(-(2**63), 2**63 - 1)
    assert full == int.from_bytes(out[:8], "big") - 2**63


def test_same_seed_same_sequence():
    a, b = _core.ShakeRng(b"k"), _core.ShakeRng(seed=b"k")
    assert [a.randint(0, 10**9) for _ in range(50)] == [b.randint(0, 10**9) for _ in range(50)]


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


def test_randint_accepts_index_objects_and_bools():
    rng, ref = _core.ShakeRng(b"s"), RefRng(b"s")
    assert rng.randint(Index(3), Index(900)) == ref.randint(3, 900)
    assert rng.randint(False, True) == ref.randint(0, 1)
    assert rng.randint(a=1, b=6) == ref.randint(1, 6)


def test_randint_errors_leave_the_stream_unchanged():
    rng = _core.ShakeRng(b"s")
    with pytest.raises(ValueError) as info:
        rng.randint(5, 4)
    assert str(info.value) == "randint: empty range [5, 4]"
    with pytest.raises(ValueError, match=r"^randint: empty range \[-1, -9223372036854775808\]$"):
        rng.randint(-1, -(2**63))
    with pytest.raises(OverflowError):
        rng.randint(0, 2**63)
    with pytest.raises(TypeError, match="'a'"):
        rng.randint("1", 2)
    with pytest.raises(TypeError, match="'b'"):
        rng.randint(1, 2.0)
    with pytest.raises(TypeError):
        rng.randint(1)
    with pytest.raises(TypeError):
        rng.randint(1, 2, 3)
    assert rng.randint(0, 255) == hashlib.shake_256(b"s").digest(1)[0]


def test_choice_returns_item_at_drawn_index():
    for seq in [list(range(10)), tuple("abcdefg"), "abc", range(5, 500, 7), b"xyz"]:
        rng, ref = _core.ShakeRng(b"c"), RefRng(b"c")
        for _ in range(20):
            assert rng.choice(seq) == seq[ref.randint(0, len(seq) - 1)]
    got = _core.ShakeRng(b"c").choice("abc")
    assert isinstance(got, str) and len(got) == 1


def test_choice_uses_generic_item_protocol():
    rng, ref = _core.ShakeRng(b"d"), RefRng(b"d")
    mapping = {0: "zero", 1: "one", 2: "two"}
    assert rng.choice(mapping) == mapping[ref.randint(0, 2)]


def test_choice_errors():
    rng = _core.ShakeRng(b"e")
    with pytest.raises(IndexError) as info:
        rng.choice([])
    assert str(info.value) == "Cannot choose from an empty sequence"
    with pytest.raises(TypeError):
        rng.choice(5)  # no length: the interpreter's error, stream unchanged
    assert rng.randint(0, 255) == hashlib.shake_256(b"e").digest(1)[0]

    class BadItem:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            raise KeyError(i)

    with pytest.raises(KeyError):
        rng.choice(BadItem())  # the draw happened before the lookup failed
    assert rng.randint(0, 255) == hashlib.shake_256(b"e").digest(3)[2]


def test_reentrant_calls_raise_runtime_error():
    rng = _core.ShakeRng(b"r")
    seen = []

    class Sneaky:
        def __len__(self):
            try:
                rng.randint(0, 9)
            except RuntimeError as e:
                seen.append(e)
            return 2

        def __getitem__(self, i):
            with pytest.raises(RuntimeError):
                rng.choice([1, 2])
            return i

    class SneakyIndex:
        def __index__(self):
            rng.randint(0, 1)
            return 1

    assert rng.choice(Sneaky()) in (0, 1)
    assert len(seen) == 1
    with pytest.raises(RuntimeError):
        rng.randint(SneakyIndex(), 5)
    # The flag is released after every call, failed ones included.
    ref = RefRng(b"r")
    ref.randint(0, 1)
    assert rng.randint(0, 10**6) == ref.randint(0, 10**6)


class BytesSub(bytes):
    pass


def test_constructor():
    assert _core.ShakeRng(BytesSub(b"abc")).randint(0, 255) == 0x48
    assert _core.ShakeRng.__text_signature__ == "(seed)"
    for bad in [bytearray(b"abc"), "abc", 3, None, memoryview(b"abc")]:
        with pytest.raises(TypeError, match="seed"):
            _core.ShakeRng(bad)
    with pytest.raises(TypeError):
        _core.ShakeRng()
    with pytest.raises(TypeError):
        _core.ShakeRng(b"a", b"b")
    assert not hasattr(_core.ShakeRng(b""), "__dict__")
    assert _core.ShakeRng.randint.__text_signature__ == "($self, a, b)"
    assert _core.ShakeRng.choice.__text_signature__ == "($self, seq)"
