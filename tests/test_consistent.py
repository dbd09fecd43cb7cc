"""The "consistent" strategy: codes that depend on salt, type and value only."""

import hashlib
import hmac
import re

import pytest

from quelt_redact import Conversation, Redactor

CROCKFORD = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"


def reference_code(value, type_, salt, prefix=None):
    # Written from the definition, independently of the package's code.
    key = salt.to_bytes(8, "big", signed=True) if isinstance(salt, int) else salt
    digest = hmac.new(key, b"consistent\0%s\0%s" % (type_.encode(), value.encode()), hashlib.sha256).digest()
    bits = "".join(f"{b:08b}" for b in digest[:10])
    return f"{prefix or type_.upper()}-" + "".join(CROCKFORD[int(bits[i : i + 5], 2)] for i in range(0, 80, 5))


def consistent(salt=b"dataset-salt", **strategy):
    return Redactor(languages=["zh", "en"], salt=salt, strategies={"*": {"strategy": "consistent", **strategy}})


@pytest.mark.parametrize("salt", [b"dataset-salt", 42, -1, "文字 salt"])
def test_codes_match_the_reference(salt):
    result = consistent(salt).redact("电话13812345678，邮箱 li.si@example.com")
    expected = {
        reference_code("13812345678", "phone", salt.encode() if isinstance(salt, str) else salt): "13812345678",
        reference_code("li.si@example.com", "email", salt.encode() if isinstance(salt, str) else salt):
            "li.si@example.com",
    }
    assert dict(result.key) == expected
    assert all(re.fullmatch(r"[A-Z_]+-[0-9A-HJKMNP-TV-Z]{16}", code) for code in result.key)


def test_same_value_same_code_across_documents_and_redactors():
    docs = [f"客户{i}的电话是13812345678，另一个号码1390000{i:04d}" for i in range(30)]
    codes = set()
    for doc in docs:
        # A new Redactor per document, as a separate worker would build.
        result = consistent().redact(doc)
        assert result.restore(result.text) == doc
        codes.update(r for r, o in result.key.items() if o == "13812345678")
    assert len(codes) == 1


@pytest.mark.parametrize("threads", [1, 3])
def test_redact_many_gives_the_codes_of_redact(threads):
    redactor = consistent()
    texts = [f"电话1380000{i:04d}，邮箱 u{i % 7}@corp.cn" for i in range(40)]
    got = redactor.redact_many(texts, threads=threads)
    assert [(r.text, dict(r.key)) for r in got] == [(r.text, dict(r.key)) for r in map(redactor.redact, texts)]
    assert all(re.fullmatch(r"电话PHONE-\w{16}，邮箱 EMAIL-\w{16}", r.text) for r in got)


def test_keys_of_many_workers_merge_without_conflict():
    merged: dict[str, str] = {}
    for worker in range(4):
        redactor = consistent()
        for i in range(200):
            # Overlapping ranges of values: each worker sees some of the others' values.
            n = worker * 100 + i
            result = redactor.redact(f"IP 10.0.{n // 256}.{n % 256}，手机1380000{n:04d}")
            for code, original in result.key.items():
                assert merged.setdefault(code, original) == original
    assert len(merged) == 2 * 500
    assert len(set(merged.values())) == len(merged)


def test_salt_type_and_prefix_change_the_code():
    text = "电话13812345678"
    (a,) = consistent(b"one").redact(text).key
    (b,) = consistent(b"two").redact(text).key
    (c,) = consistent(b"one", prefix="TEL").redact(text).key
    assert a != b and c.startswith("TEL-") and c[4:] == a[len("PHONE-"):]
    assert reference_code("13812345678", "phone", b"one") != reference_code("13812345678", "landline", b"one")


def test_earlier_replacements_are_kept_in_a_conversation():
    conversation = Conversation(Redactor(languages=["zh"], salt=b"s", strategies={"phone": "pseudonym"}))
    first = conversation.redact("电话13812345678")
    (pseudonym,) = first.key
    # A later configuration switch does not re-code a value the chat already saw.
    later = Conversation(consistent(b"s"), key=first.key)
    second = later.redact("还是13812345678，新号13900001111")
    assert second.key[pseudonym] == "13812345678"
    assert reference_code("13900001111", "phone", b"s") in second.key


def test_text_that_already_holds_a_code_restores_to_its_value():
    redactor = consistent()
    code = reference_code("13812345678", "phone", b"dataset-salt")
    result = redactor.redact(f"旧的 {code}，电话13812345678")
    assert result.text == f"旧的 {code}，电话{code}"
    assert not result.warnings


def test_native_codes_check_their_arguments():
    from quelt_redact import _engine

    assert _engine.consistent_codes(["a", "b"], ["t", "t"], ["T", "X"], 5) == [
        reference_code("a", "t", 5, "T"), reference_code("b", "t", 5, "X")
    ]
    assert _engine.consistent_codes([], [], [], b"s") == []
    with pytest.raises(ValueError, match="same length"):
        _engine.consistent_codes(["a"], [], ["T"], b"s")
    with pytest.raises(TypeError, match="salt must be int, bytes, or None"):
        _engine.consistent_codes(["a"], ["t"], ["T"], 1.5)


def test_a_failed_turn_leaves_no_code_in_the_conversation():
    def failing(value, rng):
        raise RuntimeError("faker down")

    redactor = Redactor(salt=1, strategies={"*": "consistent", "email": "realistic"}, fakers={"email": failing})
    conversation = Conversation(redactor)
    conversation.redact("call 13812345678")
    before = dict(conversation.key)
    with pytest.raises(RuntimeError):
        conversation.redact("call 13987654320 and a@b.cn")
    assert dict(conversation.key) == before
    text = "call 13987654320 again, and 13812345678"
    turn = conversation.redact(text)
    assert turn.text == redactor.redact(text, key=before).text
    assert turn.restore(turn.text) == text
