"""Salts, seeds and per-type offsets, checked against hashlib/hmac and published digests."""

import hashlib
import random

import pytest

from quelt_redact import _core
import reference_fakes as ref

ENV = "QUELT_REDACT_PSEUDONYM_SALT"
NO_SALT = ("realistic strategy requires explicit salt: pass `salt=<int>`, `salt=<bytes>`, "
           "or set QUELT_REDACT_PSEUDONYM_SALT.")


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@pytest.mark.parametrize("salt, expected", [
    (0, bytes(8)),
    (-1, b"\xff" * 8),
    (1, b"\x00" * 7 + b"\x01"),
    (True, b"\x00" * 7 + b"\x01"),
    (False, bytes(8)),
    (-(2**63), b"\x80" + bytes(7)),
    (2**63 - 1, b"\x7f" + b"\xff" * 7),
    (0x0102030405060708, bytes(range(1, 9))),
    (Index(258), bytes(6) + b"\x01\x02"),
    (b"", b""),
    (b"abc", b"abc"),
    (bytearray(b"abc"), b"abc"),
    (b"x" * 200, b"x" * 200),
])
def test_resolve_salt_explicit(salt, expected, monkeypatch):
    monkeypatch.setenv(ENV, "from-env")
    got = _core.resolve_salt(salt)
    assert type(got) is bytes and got == expected


class BytesSub(bytes):
    pass


class ByteArraySub(bytearray):
    pass


def test_resolve_salt_accepts_bytes_subclasses():
    assert _core.resolve_salt(BytesSub(b"ab")) == b"ab"
    assert _core.resolve_salt(ByteArraySub(b"ab")) == b"ab"
    assert _core.resolve_salt(salt=b"kw") == b"kw"


@pytest.mark.parametrize("salt", ["abc", "", 1.0, 2**63, -(2**63) - 1, [1], {}, object(), 1j])
def test_resolve_salt_refused_kinds(salt):
    with pytest.raises(TypeError) as info:
        _core.resolve_salt(salt)
    assert str(info.value) == "salt must be int, bytes, or None"


def test_resolve_salt_from_environment_at_call_time(monkeypatch):
    monkeypatch.delenv(ENV, raising=False)
    with pytest.raises(ValueError) as info:
        _core.resolve_salt()
    assert str(info.value) == NO_SALT
    monkeypatch.setenv(ENV, "sälz 1 ")  # taken as UTF-8 bytes, not trimmed or decoded
    assert _core.resolve_salt(None) == "sälz 1 ".encode()
    monkeypatch.setenv(ENV, "other")
    assert _core.resolve_salt() == b"other"
    monkeypatch.setenv(ENV, "")
    with pytest.raises(ValueError, match="requires explicit salt"):
        _core.resolve_salt()


def test_resolve_salt_argument_errors():
    with pytest.raises(TypeError):
        _core.resolve_salt(1, 2)
    with pytest.raises(TypeError):
        _core.resolve_salt(pepper=1)


# Lengths of "type:value" around the SHA-256 block (64) and padding (55/56)
# boundaries and across several blocks; keys around and beyond the 64-byte block.
MESSAGE_LENGTHS = [1, 2, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 200, 1000]
KEY_LENGTHS = [0, 1, 32, 63, 64, 65, 100, 136, 300]


@pytest.mark.parametrize("msg_len", MESSAGE_LENGTHS)
@pytest.mark.parametrize("key_len", KEY_LENGTHS)
def test_seed_from_value_matches_hmac(msg_len, key_len):
    rnd = random.Random(msg_len * 1000 + key_len)
    key = bytes(rnd.randrange(256) for _ in range(key_len))
    type_len = rnd.randrange(msg_len)
    type_ = "".join(rnd.choice("abc_:") for _ in range(type_len))
    value = "".join(rnd.choice("xyz:#") for _ in range(msg_len - type_len - 1))
    got = _core.seed_from_value(value, type_, key)
    assert type(got) is bytes and len(got) == 32
    assert got == ref.seed_from_value(value, type_, key)


def test_seed_from_value_non_ascii_and_empty():
    for value, type_ in [("", ""), ("张三", "person"), ("😀" * 40, "ty\u00e9"), ("\0", "\0")]:
        assert _core.seed_from_value(value, type_, b"s") == ref.seed_from_value(value, type_, b"s")


# Published SHA-256 digests (FIPS 180-4 examples): a key longer than the block
# is replaced by its digest, so both keys give the same seed.
@pytest.mark.parametrize("message, digest", [
    (b"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
     b"lmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"),
    (b"a" * 1_000_000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"),
])
def test_long_salt_is_hashed_with_sha256(message, digest):
    assert (_core.seed_from_value("v", "t", message)
            == _core.seed_from_value("v", "t", bytes.fromhex(digest)))


def test_seed_message_is_not_escaped_and_case_sensitive():
    assert _core.seed_from_value("a:b", "x", b"s") == _core.seed_from_value("b", "x:a", b"s")
    assert _core.seed_from_value("v", "Phone", b"s") != _core.seed_from_value("v", "phone", b"s")


@pytest.mark.parametrize("args, name", [
    (("v", "t", bytearray(b"s")), "salt"),
    (("v", "t", 1), "salt"),
    (("v", "t", "s"), "salt"),
    ((b"v", "t", b"s"), "value"),
    (("v", None, b"s"), "type_"),
])
def test_seed_from_value_argument_errors(args, name):
    with pytest.raises(TypeError, match=name):
        _core.seed_from_value(*args)


def test_seed_from_value_accepts_bytes_subclass_and_keywords():
    assert (_core.seed_from_value(value="v", type_="t", salt=BytesSub(b"s"))
            == ref.seed_from_value("v", "t", b"s"))


@pytest.mark.parametrize("type_, offset", [("phone", 4357), ("person", 1959), ("", 2610)])
def test_type_seed_offset_examples(type_, offset):
    assert _core.type_seed_offset(type_) == offset


def test_type_seed_offset_matches_sha256():
    rnd = random.Random(7)
    for n in [0, 1, 55, 56, 63, 64, 65, 128, 500]:
        t = "".join(rnd.choice("abcé_") for _ in range(n))
        digest = hashlib.sha256(t.encode()).digest()
        assert _core.type_seed_offset(t) == int.from_bytes(digest[:4], "big") % 10000
    # "abc" is the FIPS 180-4 example: ba7816bf...
    assert _core.type_seed_offset("abc") == 0xBA7816BF % 10000
    with pytest.raises(TypeError, match="type_"):
        _core.type_seed_offset(b"phone")


def test_environment_salt_that_is_not_utf8_is_refused(monkeypatch):
    import os

    monkeypatch.setitem(os.environb, ENV.encode(), b"\xff\xfe")
    with pytest.raises(ValueError) as info:
        _core.resolve_salt()
    assert str(info.value) == NO_SALT
    assert _core.resolve_salt(b"explicit") == b"explicit"  # an explicit salt ignores the variable
