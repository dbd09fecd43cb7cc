"""The engine gives what the Python composition of the single-purpose functions gives."""

import random
import re
import warnings

import pytest
from faker import Faker
from reference_pipeline import ReferenceRedactor
from test_pipeline import SAMPLES

from quelt_redact import Conversation, PatternMatch, Redactor, ShakeRng


def _names_detector(text):
    out = []
    for name in ("Alice Zhang", "张伟", "Bob"):
        start = text.find(name)
        while start >= 0:
            out.append(PatternMatch(name, "person", start, start + len(name), 0.9))
            start = text.find(name, start + 1)
    return out


def _email_faker(value, rng: ShakeRng):
    return f"mail{rng.randint(0, 10**6)}@example.org", []


CONFIGS = {
    "defaults": {"salt": 7},
    "fixed languages": {"salt": b"k", "languages": ["zh", "en"]},
    "built-in tables": {"salt": 9, "tables": "builtin"},
    "self references": {"salt": 2, "self_reference": True, "languages": ["en", "de", "uk"]},
    "strategies": {
        "salt": "s",
        "strategies": {
            "phone": "category",
            "email": "mask",
            "id_number": {"strategy": "remove", "replacement": "<id>"},
            "person": "pseudonym",
            "ssn": {"strategy": "pseudonym", "prefix": "S"},
            "ip_address": "remove",
            "self_reference": "keep",
            "address": {"strategy": "category", "label": "[ADDR]"},
        },
    },
    # Generators made on first use: an override naming the shared prefix, in either order.
    "shared generators": {
        "salt": 8,
        "strategies": {
            "person": "pseudonym",
            "ssn": {"strategy": "pseudonym", "prefix": "P"},
            "email": {"strategy": "pseudonym", "prefix": "M"},
            "phone": "pseudonym",
        },
    },
    "low confidence": {"salt": 3, "min_confidence": 0.2},
    "every type": {"salt": 4, "strategies": {"*": "mask", "phone": "category", "email": {"strategy": "remove",
                                                                                      "replacement": ""}}},
    "extras": {
        "salt": 5,
        "patterns": [
            {"type": "ticket", "pattern": r"TCK-\d{4,}", "label": "[TICKET]"},
            {"type": "订单", "pattern": r"订单\d{6}"},
        ],
        "detectors": [_names_detector],
        "fakers": {"email": _email_faker},
    },
    "allow and deny": {
        "salt": 9,
        "allow": ["alice@corp.cn", "13987654321", re.compile(r"\(415\) 555-\d{4}")],
        "deny": {"project": ["Alice Zhang", "张伟", re.compile(r"TCK-\d{4}")], "custom": ["Bob", "here", "1381234"]},
        "strategies": {"project": "pseudonym"},
        "detectors": [_names_detector],
    },
    "consistent everywhere": {"salt": 6, "strategies": {"*": "consistent"}},
    "consistent beside others": {
        "salt": b"c",
        "strategies": {
            "*": "category",
            "phone": "consistent",
            "email": {"strategy": "consistent", "prefix": "M"},
            "person": "pseudonym",
            "ip_address": {"strategy": "remove", "replacement": ""},
            "self_reference": "keep",
        },
    },
    "consistent with extras and lists": {
        "salt": -8,
        "strategies": {"*": "consistent", "email": "realistic", "project": "pseudonym"},
        "patterns": [{"type": "订单", "pattern": r"订单\d{6}"}],
        "detectors": [_names_detector],
        "fakers": {"email": _email_faker},
        "deny": {"project": ["Alice Zhang", re.compile(r"TCK-\d{4}")], "custom": ["Bob", "here"]},
        "allow": ["13987654321"],
    },
}


def _corpus(n, seed):
    rng = random.Random(seed)
    fakes = {"en": Faker("en_US"), "zh": Faker("zh_CN")}
    for f in fakes.values():
        f.seed_instance(seed)
    labels = ["[PHONE REDACTED]", "[手机号已脱敏]", "[手机号已脱敏]①", "user1@example.com", "P-00001"]
    texts = []
    for _ in range(n):
        f = fakes[rng.choice(["en", "zh"])]
        pieces = [
            f.sentence(),
            f.phone_number(),
            f.email(),
            f.ipv4(),
            f.name(),
            f.address().replace("\n", " "),
            f.credit_card_number(),
            f"TCK-{rng.randint(1000, 99999)}",
            "Alice Zhang" if rng.random() < 0.3 else "张伟",
            rng.choice(labels) if rng.random() < 0.2 else "",
            f.ssn() if hasattr(f, "ssn") else "",
            "my" if rng.random() < 0.5 else "我",
            f"{rng.randint(18, 90)}岁",
        ]
        rng.shuffle(pieces)
        texts.append(" ".join(p for p in pieces if p))
    return texts


TEXTS = [text for _, text, _ in SAMPLES.values()] + [
    "Earlier note: [PHONE REDACTED]. New: call (415) 555-2671",
    "旧记录：[手机号已脱敏]①和[手机号已脱敏]；新号码13812345678，还有13987654321",
    "生日是五月三日，今年３０岁",
    "手机１３８１２３４５６７８ 和 138\u200b1234\u200b5678",
    "I am here, my card 4111 1111 1111 1111; 我的 电话 13812345678",
    "",
] + _corpus(120, seed=12) + [
    # Normalization edits of every kind (removals, expansions, look-alikes, numerals) between
    # values, many times over, so that spans are carried back across many changes.
    " ".join(
        f"ﬁle{i} ①② S\u00adam 电话：一三八一二三四五六七八 mail \u0430lice{i}@corp.cn ㎏ 13812345678\u200d "
        f"ＩＰ １９２．１６８．１．{i} ﬀ bob@example.org ½ 4111 1111 1111 1111 \u2066x\u2069"
        for i in range(40)
    ),
    # Stretches of plain ASCII beside stretches holding Chinese, each longer than the
    # engine's blocks of offsets, with values on both sides of every boundary (a text
    # short enough for the start sieve, and a longer one); then short texts, scanned
    # after the long ones' many literal hits.
    *(
        "".join(
            f"note {i:03d}: call 415-555-{1000 + i} or mail u{i}@example.com, card 4111 1111 1111 1111. " * 3
            if i % 2
            else f"客户{i}，电话1381234{i:04d}，邮箱u{i}@example.cn，身份证11010519491231002X。" * 2
            for i in range(stretches)
        )
        for stretches in (15, 24)
    ),
    "call 415-555-2671",
    "邮箱a@b.cn，电话13812345678",
]


def _outcome(redactor, text, key=None):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            r = redactor.redact(text, key)
        except ValueError as exc:
            return ("error", str(exc))
    return (
        r.text,
        list(r.key.items()),
        dict(r.aliases),
        [(e.text, e.type, e.start, e.end, e.confidence, e.layer) for e in r.entities],
        list(r.warnings),
        r.languages,
        [str(w.message) for w in caught],
    )


@pytest.mark.parametrize("config", CONFIGS)
def test_engine_agrees_with_the_composition(config):
    engine = Redactor(**CONFIGS[config])
    reference = ReferenceRedactor(engine)
    for text in TEXTS:
        assert _outcome(engine, text) == _outcome(reference, text), text
        assert engine.detect(text) == reference.detect(text)


@pytest.mark.parametrize("config", ["defaults", "strategies", "extras", "allow and deny", "consistent everywhere",
                                    "consistent beside others", "consistent with extras and lists"])
def test_engine_agrees_across_turns(config):
    engine = Redactor(**CONFIGS[config])
    reference = ReferenceRedactor(engine)
    key_e = key_r = None
    for text in TEXTS[:60]:
        got, want = _outcome(engine, text, key_e), _outcome(reference, text, key_r)
        assert got == want, text
        if got[0] != "error":
            key_e = key_r = dict(got[1])


@pytest.mark.parametrize("config", ["defaults", "strategies", "extras", "consistent everywhere",
                                    "consistent beside others", "consistent with extras and lists"])
def test_conversation_turns_agree_with_passing_the_key(config):
    # A Conversation keeps its key indexed natively; each turn must equal a call with the whole key.
    redactor = Redactor(**CONFIGS[config])
    conversation = Conversation(redactor)
    key = None
    for text in TEXTS[:60]:
        want = _outcome(redactor, text, key)
        if want[0] == "error":
            with pytest.raises(ValueError):
                conversation.redact(text)
            continue
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            r = conversation.redact(text)
        got = (r.text, list(r.key.items()), dict(r.aliases),
               [(e.text, e.type, e.start, e.end, e.confidence, e.layer) for e in r.entities],
               list(r.warnings), r.languages, [str(w.message) for w in caught])
        assert got == want, text
        key = r  # carries the aliases as well


@pytest.mark.parametrize("salt", [11, b"a salt of more than eight bytes", -5])
def test_conversation_codes_agree_with_the_composition_over_many_turns(salt):
    # Turn after turn the codes' generators go on where they stopped; drawing again from the
    # seed and skipping the codes in use gives the same codes. The seeds of bytes salts and of
    # negative ints take all 64 bits.
    redactor = Redactor(salt=salt, strategies={"phone": "remove", "email": "pseudonym", "ssn": {
        "strategy": "pseudonym", "prefix": "S"}})
    reference = ReferenceRedactor(redactor)
    conversation = Conversation(redactor)
    rng = random.Random(4)
    key = None
    for turn in range(60):
        text = " ".join(
            f"call 1{rng.choice('3589')}{rng.randint(0, 10**9 - 1):09d}, mail u{rng.randint(0, 500)}@corp.cn, "
            f"SSN {rng.randint(100, 899)}-{rng.randint(10, 99)}-{rng.randint(1000, 9999)}"
            for _ in range(3)
        )
        got = conversation.redact(text)
        want = reference.redact(text, key)
        assert (got.text, list(got.key.items())) == (want.text, list(want.key.items())), turn
        key = want


@pytest.mark.parametrize("config", ["consistent everywhere", "consistent beside others"])
def test_consistent_codes_already_in_the_text_agree_with_the_composition(config):
    # A code is a function of its value, so one the text already holds is never drawn again;
    # the codes of an earlier key meet fresh values of the same type beside them.
    engine = Redactor(**CONFIGS[config])
    reference = ReferenceRedactor(engine)
    first = engine.redact("call 13812345678 or mail a.b@corp.cn")
    codes = " ".join(first.key)
    for text in (f"{codes} and again 13812345678, a.b@corp.cn", f"new 13987654320 beside {codes}"):
        assert _outcome(engine, text) == _outcome(reference, text), text
        assert _outcome(engine, text, dict(first.key)) == _outcome(reference, text, dict(first.key)), text
        conversation = Conversation(engine)
        conversation.redact("call 13812345678 or mail a.b@corp.cn")
        turn = conversation.redact(text)
        want = reference.redact(text, dict(first.key))
        assert (turn.text, list(turn.key.items())) == (want.text, list(want.key.items())), text
