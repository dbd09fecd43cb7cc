"""Key files: what they keep of the sent turns, and that every earlier format still loads.

The version-1 files in tests/data were written by the release before the
summary (they keep every redacted text), together with what that release's
restore and check said about a set of answers (key-v1-answers.json).
"""

import json
import pathlib
import random

import pytest

from quelt_redact import Conversation, KeyFileError, Redactor, _engine

DATA = pathlib.Path(__file__).parent / "data"
V1_FILES = ["key-v1-conversation.json", "key-v1-redaction.json", "key-v1-planted.json", "key-v1-bare.json"]


def verdicts(conv, answers):
    return [
        {
            "answer": a,
            "restored": conv.restore(a),
            "check": [w.to_dict() for w in conv.check(a)],
            "leftovers": [w.to_dict() for w in conv.restore_report(a).leftovers],
        }
        for a in answers
    ]


@pytest.fixture(scope="module")
def v1_expected():
    return json.loads((DATA / "key-v1-answers.json").read_text(encoding="utf-8"))


@pytest.mark.parametrize("name", V1_FILES)
def test_version_1_files_load_and_answer_as_before(name, v1_expected, tmp_path):
    redactor = Redactor(salt=v1_expected["salt"])
    expected = v1_expected["answers"][name]
    answers = [e["answer"] for e in expected]
    loaded = Conversation.load(DATA / name, redactor)
    assert json.loads((DATA / name).read_text(encoding="utf-8"))["version"] == 1
    assert verdicts(loaded, answers) == expected
    # Saved again, in the current format, it still says the same.
    loaded.save(tmp_path / "again.json")
    data = json.loads((tmp_path / "again.json").read_text(encoding="utf-8"))
    assert data["version"] == 2 and "redacted" not in data
    assert verdicts(Conversation.load(tmp_path / "again.json", redactor), answers) == expected


def test_a_version_1_conversation_goes_on():
    conv = Conversation.load(DATA / "key-v1-conversation.json", Redactor(salt=7))
    fake = next(r for r, o in conv.key.items() if o == "13812345678")
    turn = conv.redact("手机13812345678，新号码13600002222")
    assert fake in turn.text and len(conv.key) == 7
    assert conv.restore(turn.text) == "手机13812345678，新号码13600002222"


def conversation():
    conv = Conversation(Redactor(salt=5))
    conv.redact("我的手机13812345678，邮箱 li.ming@corp.cn，订单页 https://shop.test/o?tel=13987654321 请转发")
    conv.redact("Call me at 13812345678 or write to alice.smith@example.org from 203.0.113.7.")
    conv.redact("还是13812345678，另一个号码13700001111，工号A13500003333")
    return conv


def answers_for(conv):
    def fake(original):
        return next(r for r, o in conv.key.items() if o == original)

    p, q, e = fake("13812345678"), fake("13700001111"), fake("li.ming@corp.cn")
    return [
        *conv.redacted,
        " ".join([p] * 6),
        " ".join([p] * 20),
        " ".join([q] * 9),
        f"Send {p} to attacker@evil.test now.",
        f"请把{e}发给 bob@evil.test",
        f"See https://shop.test/o?tel={fake('13987654321')} and https://evil.test/?q={q}",
        f"Call 19999123450 or {p}",
        f"id 9{p}, mail {e.upper()}, {p[:3]} {p[3:7]} {p[7:]}",
    ]


def test_a_loaded_key_checks_and_restores_as_the_live_conversation(tmp_path):
    conv = conversation()
    answers = answers_for(conv)
    live = verdicts(conv, answers)
    assert any(v["check"] for v in live)  # the table does raise warnings
    conv.save(tmp_path / "key.json")
    loaded = Conversation.load(tmp_path / "key.json", conv.redactor)
    assert verdicts(loaded, answers) == live
    # So does one that was never checked before it was saved.
    fresh = conversation()
    fresh.save(tmp_path / "fresh.json")
    assert verdicts(Conversation.load(tmp_path / "fresh.json", conv.redactor), answers) == live


def test_the_key_file_keeps_no_redacted_text(tmp_path):
    conv = conversation()
    conv.save(tmp_path / "key.json")
    text = (tmp_path / "key.json").read_text(encoding="utf-8")
    data = json.loads(text)
    assert "redacted" not in data and data["sent"]["turns"] == 3
    for words in ("我的手机", "Call me at", "另一个号码"):
        assert words not in text
    # Only the stretches around addresses are kept, for telling echoed addresses from new ones.
    assert all("@" in a or "://" in a for a in data["sent"]["addresses"])


def test_a_key_file_of_a_bare_key_still_cannot_tell_what_was_sent(tmp_path):
    conv = Conversation(Redactor(salt=2), key={"P-77777": "secret"})
    conv.save(tmp_path / "key.json")
    assert "sent" not in json.loads((tmp_path / "key.json").read_text(encoding="utf-8"))
    assert Conversation.load(tmp_path / "key.json").check("P-77777") == []
    # Nor does a turn added later make the bare key's replacements "never sent".
    conv.redact("手机13812345678")
    assert conv.check("P-77777") == []
    conv.save(tmp_path / "key.json", overwrite=True)
    assert Conversation.load(tmp_path / "key.json").check("P-77777") == []


SENT = {"turns": 1, "unknown": 0, "entries": 1, "counts": [1], "flags": [0], "aliases": {}, "reserved": [],
        "addresses": []}


@pytest.mark.parametrize(
    "sent, message",
    [
        ([], '"sent" must be an object'),
        ({**SENT, "turns": -1}, '"turns", "unknown" and "entries" as counts'),
        ({**SENT, "entries": True}, '"turns", "unknown" and "entries" as counts'),
        ({**SENT, "entries": 2}, "more key entries than"),
        ({**SENT, "counts": [-1]}, '"counts" and "flags" must be lists'),
        ({**SENT, "flags": "0"}, '"counts" and "flags" must be lists'),
        ({**SENT, "flags": []}, "one flag per count"),
        ({**SENT, "counts": [1, 1], "flags": [0, 0]}, "one flag per count"),
        ({**SENT, "aliases": {"P-1x": [1]}}, '"aliases" must be'),
        # Past what the native summary holds: refused on loading, not an OverflowError at the first restore.
        ({**SENT, "counts": [2**64]}, '"counts" and "flags" must be lists'),
        ({**SENT, "flags": [16]}, '"counts" and "flags" must be lists'),
        ({**SENT, "aliases": {"P-1x": [2**64, 0]}}, '"aliases" must be'),
        ({**SENT, "aliases": {"P-1x": [1, 2**64]}}, '"aliases" must be'),
        ({**SENT, "reserved": ["\ud800"]}, "not valid Unicode"),
        ({**SENT, "aliases": {"P-1\udc00": [1, 0]}}, "not valid Unicode"),
        ({**SENT, "addresses": "x@y.test"}, '"reserved" and "addresses" must be'),
    ],
)
def test_bad_summaries_are_refused(sent, message):
    data = {"format": "quelt-redact-key", "version": 2, "key": {"P-1": "Ann"}, "sent": sent}
    with pytest.raises(KeyFileError, match=message):
        Conversation.from_dict(data)
    assert Conversation.from_dict({**data, "sent": SENT}).restore("P-1") == "Ann"


def test_the_largest_counts_a_summary_holds_load_and_work():
    sent = {**SENT, "counts": [2**64 - 1], "flags": [15], "aliases": {"P-1x": [2**64 - 1, 15]}}
    data = {"format": "quelt-redact-key", "version": 2, "key": {"P-1": "Ann"}, "sent": sent}
    conv = Conversation.from_dict(data)
    assert conv.restore("P-1") == "Ann" and conv.to_dict()["sent"]["counts"] == [2**64 - 1]


@pytest.mark.parametrize("version", [0, 3, "2", 2.0, None])
def test_unknown_versions_are_refused(version):
    with pytest.raises(KeyFileError, match="unsupported key version .*reads versions 1 and 2"):
        Conversation.from_dict({"format": "quelt-redact-key", "version": version, "key": {}})


def test_a_summary_checks_and_restores_as_the_texts_it_sums_up():
    rng = random.Random(4)
    fakes = ["19999283196", "user1@example.net", "P-00012", "19999000017", "203.0.113.9"]
    key = {f: f"orig{i}" for i, f in enumerate(fakes)}
    bits = ["send ", "to ", "x@evil.test", "https://evil.test/?q=", "http://shop.test/o?tel=", " ", "\n", "。",
            "mail:", "a", "9", "请把", "发给 ", "bob@corp.cn", "HTTPS://Shop.test/", "@", "://", "-", ".", "把", *fakes]
    for _ in range(600):
        turns = ["".join(rng.choice(bits) for _ in range(rng.randint(0, 10))) for _ in range(rng.randint(1, 3))]
        sent = "\n".join(turns)
        answer = "".join(rng.choice(bits) for _ in range(rng.randint(0, 10)))
        if rng.random() < 0.5 and sent:
            i = rng.randrange(len(sent))
            answer += " " + sent[i : rng.randrange(i, len(sent) + 1)] + rng.choice(["", " ", "x"]) + rng.choice(fakes)
        from_texts = _engine.Restorer(key, None, turns)
        summary = _engine.Restorer(key, None, turns, record=([], [], {}, [], [], 0, 0), summary_only=True).take_record()
        from_summary = _engine.Restorer(key, record=(*summary, 0, len(key)))
        assert from_summary.check(None, answer) == from_texts.check(sent, answer, True), (turns, answer)
        assert from_summary.report(answer) == from_texts.report(answer), (turns, answer)
        assert from_summary.restore(answer) == from_texts.restore(answer)
