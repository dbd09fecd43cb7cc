"""The pipeline as users call it: Redactor, Redaction, Conversation."""

import copy
import json
import os
import pickle
import re
import stat
import threading
import warnings

import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from quelt_redact import (
    SALT_ENV,
    Conversation,
    KeyFileError,
    PatternMatch,
    Redaction,
    RedactionWarning,
    Redactor,
    SecurityWarning,
    _core,
)


@pytest.fixture(autouse=True)
def _no_env_salt(monkeypatch):
    monkeypatch.delenv(SALT_ENV, raising=False)


@pytest.fixture(scope="module")
def redactor():
    return Redactor(salt=7)


# (languages given to the Redactor or None for detection, text, personal values in it)
SAMPLES = {
    "zh": (None, "我叫小王，手机13812345678，身份证110101199003074514，住在北京市朝阳区建国路88号。",
           ["13812345678", "110101199003074514", "北京市朝阳区建国路88号"]),
    "en": (None, "Reach me at (415) 555-2671 or bob@corp.com; SSN 123-45-6789, card 4111-1111-1111-1111.",
           ["(415) 555-2671", "bob@corp.com", "123-45-6789", "4111-1111-1111-1111"]),
    "mixed": (None, "我的邮箱是 alice@corp.cn, my phone is 13912345678, key AKIAIOSFODNN7EXAMPLE\n",
              ["alice@corp.cn", "13912345678", "AKIAIOSFODNN7EXAMPLE"]),
    "ja": (None, "田中さんの電話番号は090-1234-5678です。", ["090-1234-5678"]),
    "ko": (None, "제 전화번호는 010-1234-5678 입니다", ["010-1234-5678"]),
    # Check digits that pass: the default detection checks Steuer-ID and Aadhaar numbers.
    "de": (["de"], "Steuer-ID 65 929 970 489, Telefon +49 30 12345678", ["65 929 970 489", "+49 30 12345678"]),
    "uk": (["uk"], "Postcode SW1A 1AA, NINO AB 12 34 56 C", ["SW1A 1AA", "AB 12 34 56 C"]),
    "in": (["in"], "Aadhaar 7178 1286 5708, PAN ABCPE1234F", ["7178 1286 5708", "ABCPE1234F"]),
    "br": (["br"], "CPF 123.456.789-09, CNPJ 11.222.333/0001-81", ["123.456.789-09", "11.222.333/0001-81"]),
}


@pytest.mark.parametrize("name", SAMPLES)
def test_round_trip_for_every_language(name):
    languages, text, values = SAMPLES[name]
    result = Redactor(salt=7, languages=languages).redact(text)
    for value in values:
        assert value not in result.text
    assert result.restore(result.text) == text
    # Entities are offsets into the original text.
    for e in result.entities:
        assert text[e.start : e.end] == e.text


def test_defaults_give_reserved_fakes_where_a_faker_exists_else_the_table_label(redactor):
    result = redactor.redact("手机13812345678，邮箱 alice@corp.cn，key AKIAIOSFODNN7EXAMPLE")
    by_original = {v: k for k, v in result.key.items()}
    assert re.fullmatch(r"19999\d{6}", by_original["13812345678"])
    assert by_original["alice@corp.cn"].split("@")[1] in _core.rfc2606_domains()
    assert by_original["AKIAIOSFODNN7EXAMPLE"] == "[AWS-ACCESS-KEY]"
    # Kanji alone may be Japanese; English text may carry UK and Indian numbers.
    assert result.languages == ("ja", "zh", "en", "uk", "in")
    assert Redactor(salt=1, tables="builtin").redact("手机13812345678, key AKIA").languages == ("zh", "en")


def test_language_without_faker_uses_its_own_label(redactor):
    assert redactor.redact("電話は090-1234-5678です").text == "電話は[電話番号]です"


def test_same_salt_same_result_and_fresh_salts_differ():
    text = "手机13812345678，邮箱 alice@corp.cn"
    assert Redactor(salt=b"s1").redact(text).text == Redactor(salt=b"s1").redact(text).text
    assert Redactor(salt=b"s1").redact(text).text != Redactor(salt=b"s2").redact(text).text
    # Without any salt each Redactor draws its own, so two users are never linked.
    assert Redactor().redact(text).text != Redactor().redact(text).text


def test_salt_from_environment(monkeypatch):
    text = "手机13812345678"
    monkeypatch.setenv(SALT_ENV, "team-secret")
    assert Redactor().redact(text).text == Redactor(salt="team-secret").redact(text).text


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"salt": b""}, ValueError, "salt is empty"),
        ({"salt": 2**63}, ValueError, "signed 64-bit"),
        ({"salt": 1.5}, TypeError, "salt must be"),
        ({"languages": ["fr"]}, ValueError, "unknown language 'fr'"),
        ({"languages": []}, ValueError, "languages is empty"),
        ({"strategies": {"phone": "blur"}}, ValueError, "unknown strategy 'blur'"),
        ({"strategies": {"phone": "keep"}}, ValueError, "'keep' is honoured only for 'self_reference'"),
        ({"strategies": {"phone": {"strategy": "mask", "colour": 1}}}, ValueError, "unknown keys"),
        ({"strategies": {"phone": {"strategy": "realistic", "faker_name": "nope"}}}, ValueError, "unknown faker"),
        ({"min_confidence": 2}, ValueError, "between 0 and 1"),
        ({"patterns": [{"type": "x", "pattern": "("}]}, ValueError, r"patterns\[0\] \(x\): Invalid regex"),
        ({"patterns": [{"pattern": "x"}]}, ValueError, "needs a non-empty str 'type'"),
        ({"detectors": [42]}, TypeError, r"detectors\[0\] is not callable"),
        ({"keep_whitelist": "我"}, TypeError, "not a single str"),
    ],
)
def test_configuration_errors_say_what_to_do(kwargs, error, message):
    with pytest.raises(error, match=message):
        Redactor(**kwargs)


def test_validator_refused_matches_are_dropped_by_default():
    text = "身份证110101199003074515"  # wrong check digit: confidence 0.3
    assert Redactor(salt=1).redact(text).text == text
    assert "110101199003074515" not in Redactor(salt=1, min_confidence=0.2).redact(text).text


@pytest.mark.parametrize(
    "strategy, expected, restored",
    [
        ("mask", "手机138****5678", "手机13812345678"),
        ({"strategy": "category", "label": "<PHONE>"}, "手机<PHONE>", "手机13812345678"),
        ({"strategy": "pseudonym", "prefix": "TEL"}, re.compile(r"手机TEL-\d{5}"), "手机13812345678"),
        ("remove", re.compile(r"手机PHONE-\d{5}"), "手机13812345678"),
        # An empty replacement deletes the value; nothing is left to restore.
        ({"strategy": "remove", "replacement": ""}, "手机", "手机"),
    ],
)
def test_strategy_overrides(strategy, expected, restored):
    result = Redactor(salt=1, strategies={"phone": strategy}).redact("手机13812345678")
    if isinstance(expected, str):
        assert result.text == expected
    else:
        assert expected.fullmatch(result.text)
    assert result.restore(result.text) == restored


def test_keep_leaves_whitelisted_pronouns_and_warns_for_the_rest():
    r = Redactor(salt=1, strategies={"self_reference": "keep"})
    assert r.redact("我在家").text == "我在家"
    with pytest.warns(SecurityWarning, match="'keep' refused for 1"):
        result = r.redact("我妈妈在家")
    assert "我妈妈" not in result.text
    assert [(w.kind, w.entity_type, w.count) for w in result.warnings] == [("keep_refused", "self_reference", 1)]
    assert "我妈妈" not in "".join(map(str, result.warnings))  # warnings never carry the values
    assert issubclass(SecurityWarning, UserWarning)


def test_custom_whitelist_is_honoured():
    r = Redactor(salt=1, strategies={"self_reference": "keep"}, keep_whitelist={"I", "me"})
    with pytest.warns(SecurityWarning):
        result = r.redact("I told my mother about me")
    assert result.text.startswith("I told ")
    assert result.text.endswith(" about me")


def test_extra_patterns_with_their_label(redactor):
    r = Redactor(salt=1, patterns=[{"type": "employee_id", "pattern": r"EMP-\d{6}", "label": "[EMPLOYEE]"}])
    result = r.redact("badge EMP-123456 at the gate")
    assert result.text == "badge [EMPLOYEE] at the gate"
    assert result.restore(result.text) == "badge EMP-123456 at the gate"


def test_extra_pattern_without_label_gets_one_from_its_type():
    r = Redactor(salt=1, patterns=[{"type": "employee_id", "pattern": r"EMP-\d{6}"}])
    assert r.redact("EMP-123456").text == "[EMPLOYEE_ID]"


def test_custom_faker_draws_from_the_value_stream():
    def employee_faker(value, rng):
        return f"EMP-{rng.randint(900000, 999999)}", []

    def make():
        return Redactor(salt=1, patterns=[{"type": "employee_id", "pattern": r"EMP-\d{6}"}],
                        fakers={"employee_id": employee_faker})

    result = make().redact("EMP-123456 and EMP-654321")
    assert re.fullmatch(r"EMP-9\d{5} and EMP-9\d{5}", result.text)
    assert make().redact("EMP-123456 and EMP-654321").text == result.text
    assert result.restore(result.text) == "EMP-123456 and EMP-654321"


def test_empty_text():
    result = Redactor(salt=1).redact("")
    assert (result.text, result.entities, dict(result.key)) == ("", (), {})


def _name_detector(text):
    return [PatternMatch(m.group(), "person", m.start(), m.end()) for m in re.finditer(r"Alice Chen|王小明", text)]


def test_detector_entities_get_fakes_from_the_reserved_name_pools():
    r = Redactor(salt=1, detectors=[_name_detector])
    result = r.redact("Alice Chen wrote to the team.")
    fake = result.text.split(" wrote")[0]
    assert fake in _core.reserved_person_names_en()
    assert result.restore(result.text) == "Alice Chen wrote to the team."
    zh = r.redact("王小明来了")
    assert zh.text[:-2] in _core.reserved_person_names_zh()


def test_restore_through_an_alias_of_a_fake():
    r = Redactor(salt=1, detectors=[_name_detector])
    result = r.redact("王小明来了")
    fake = result.text[:-2]
    alias = result.aliases[fake][0]
    assert result.restore(f"Hello {alias}!") == "Hello 王小明!"


@pytest.mark.parametrize(
    "bad, error",
    [
        (lambda text: [PatternMatch("x", "person", 5, 100)], ValueError),
        (lambda text: [PatternMatch("x", "person", 3, 3)], ValueError),
        (lambda text: [("Alice", "person", 0, 5)], TypeError),
        (lambda text: "Alice", TypeError),
    ],
)
def test_detector_output_is_checked(bad, error):
    with pytest.raises(error, match="detector"):
        Redactor(salt=1, detectors=[bad]).redact("Alice is here")


def test_detector_text_is_taken_from_the_original_span():
    # A detector that reports a wrong text must not make restore give back that text.
    r = Redactor(salt=1, detectors=[lambda text: [PatternMatch("WRONG", "person", 0, 5)]])
    result = r.redact("Alice is here")
    assert result.restore(result.text) == "Alice is here"
    assert result.entities[0].text == "Alice"


def test_overlapping_detector_and_pattern_spans_are_merged(redactor):
    r = Redactor(salt=1, detectors=[lambda text: [PatternMatch("", "account", 2, 15)]])
    text = "手机13812345678号码"
    result = r.redact(text)
    assert [e.type for e in result.entities] == ["account"]
    assert result.restore(result.text) == text


@pytest.mark.parametrize(
    "text, value",
    [
        ("手机１３８１２３４５６７８", "１３８１２３４５６７８"),  # full-width digits
        ("手机138\u200b1234\u200b5678", "138\u200b1234\u200b5678"),  # zero-width spaces inside
    ],
)
def test_disguised_values_are_found_and_restored_as_written(redactor, text, value):
    result = redactor.redact(text)
    assert value not in result.text
    assert [e.text for e in result.entities] == [value]
    assert result.restore(result.text) == text


@pytest.mark.parametrize("text", ["生日是五月三日", "今年３０岁"])
def test_noise_fakers_that_cannot_read_a_value_fall_back_to_the_label(redactor, text):
    result = redactor.redact(text)
    assert result.text != text
    assert [(w.kind, w.count) for w in result.warnings] == [("realistic_fallback", 1)]
    assert "category label" in str(result.warnings[0])
    assert result.restore(result.text) == text


@pytest.mark.parametrize(
    "text",
    [
        "Earlier note: [PHONE REDACTED]. New: call (415) 555-2671",
        "旧记录：[手机号已脱敏]①和[手机号已脱敏]；新号码13812345678，还有13987654321",
    ],
)
def test_replacements_never_equal_words_already_in_the_text(text):
    # A label that the text already holds would be turned into the original by restore.
    result = Redactor(salt=1, strategies={"phone": "category"}).redact(text)
    assert result.restore(result.text) == text
    for replacement in result.key:
        assert replacement not in text


def test_chosen_realistic_strategy_that_cannot_fake_says_so_without_the_value():
    r = Redactor(salt=1, strategies={"age": "realistic"})
    with pytest.raises(ValueError, match="choose another strategy for 'age'") as info:
        r.redact("今年３０岁")
    assert "３０" not in str(info.value)


def test_detect_reports_what_redact_replaces(redactor):
    text = "手机13812345678，邮箱 alice@corp.cn"
    assert redactor.detect(text) == list(redactor.redact(text).entities)


def test_text_without_personal_data_is_unchanged(redactor):
    result = redactor.redact("The weather is fine today.")
    assert result.text == "The weather is fine today."
    assert result.key == {} and result.entities == ()


def test_redact_rejects_non_text(redactor):
    with pytest.raises(TypeError, match="text must be a str"):
        redactor.redact(b"13812345678")
    with pytest.raises(TypeError, match="key must be"):
        redactor.redact("x", key=["P-1"])


def test_previous_key_keeps_replacements_across_turns(redactor):
    first = redactor.redact("手机13812345678")
    second = redactor.redact("还是13812345678，另一个13987654321", key=first)
    fake = first.text[2:]
    assert second.text.startswith(f"还是{fake}，")
    assert len(second.key) == 2
    assert second.restore(f"{first.text} / {second.text}") == "手机13812345678 / 还是13812345678，另一个13987654321"


def test_conversation_carries_the_key_and_survives_json(tmp_path):
    conv = Conversation(Redactor(salt=3))
    a = conv.redact("我的手机13812345678")
    b = conv.redact("邮箱 alice@corp.cn，手机13812345678")
    assert a.text[-11:] in b.text
    answer = f"好的，{a.text[-11:]} 和 {b.key and next(k for k, v in b.key.items() if v == 'alice@corp.cn')}"
    expected = "好的，13812345678 和 alice@corp.cn"
    assert conv.restore(answer) == expected

    resumed = Conversation.from_dict(json.loads(json.dumps(conv.to_dict())))
    assert resumed.restore(answer) == expected
    # The key keeps a summary of what was sent, not the texts.
    assert resumed.redacted == () and "turns=2" in repr(resumed)

    path = tmp_path / "key.json"
    conv.save(path)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert Conversation.load(path).restore(answer) == expected


def test_a_turns_key_and_aliases_stay_as_they_were_after_that_turn():
    # A turn's copies are made when first read: reading them before or after later
    # turns, or through pickle and dataclasses.replace, gives the mapping of that turn.
    conv = Conversation(Redactor(salt=3), key={"[KEY1]": "earlier"})
    turns = [conv.redact(t) for t in ("mail bob@corp.com", "手机13812345678 bob@corp.com", "call Ann Lee", "x")]
    read_early = dict(turns[0].key)
    more = [conv.redact(f"mail u{i}@corp.com") for i in range(3)]
    assert dict(turns[0].key) == read_early
    sizes = [len(t.key) for t in turns + more]
    assert sizes == sorted(sizes) and sizes[0] == 2 and len(more[-1].key) == len(conv.key)
    for t in turns + more:
        assert list(t.key.items()) == list(conv.key.items())[: len(t.key)]
        assert dict(t.aliases) == {f: a for f, a in conv.aliases.items() if f in t.key}
    later = pickle.loads(pickle.dumps(turns[1]))
    assert later == turns[1] and dict(later.key) == dict(turns[1].key)
    import dataclasses

    assert dict(dataclasses.replace(turns[2], warnings=()).key) == dict(turns[2].key)
    with pytest.raises(TypeError, match="read-only"):
        turns[3].key["x"] = "y"


def test_saving_over_a_readable_file_leaves_it_private(tmp_path):
    path = tmp_path / "key.json"
    path.write_text("{}")
    os.chmod(path, 0o644)
    Conversation(Redactor(salt=1)).save(path, overwrite=True)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert [p.name for p in tmp_path.iterdir()] == ["key.json"]  # no temporary file left


def test_save_keeps_an_existing_key_file_unless_told_to_overwrite(tmp_path):
    path = tmp_path / "key.json"
    path.write_text("earlier key")
    conv = Conversation(Redactor(salt=1))
    conv.redact("手机13812345678")
    with pytest.raises(FileExistsError, match="key.json exists; pass overwrite=True"):
        conv.save(path)
    assert path.read_text() == "earlier key"
    assert [p.name for p in tmp_path.iterdir()] == ["key.json"]
    conv.save(tmp_path / "new.json")
    assert Conversation.load(tmp_path / "new.json").key == conv.key


def test_conversation_repr_shows_counts_not_values():
    conv = Conversation(Redactor(salt=1))
    conv.redact("手机13812345678")
    shown = repr(conv)
    assert shown.startswith("Conversation(turns=1, replacements=1, redactor=Redactor(")
    assert "13812345678" not in shown


@pytest.mark.parametrize(
    "data, message",
    [
        ({"key": {}}, "not a quelt-redact-key document"),
        ({"format": "quelt-redact-key", "version": 99, "key": {}}, "unsupported key version 99"),
        ({"format": "quelt-redact-key", "version": 1, "key": {"P-1": 5}}, '"key" must be'),
        ({"format": "quelt-redact-key", "version": 1, "key": {}, "aliases": {"a": "b"}}, '"aliases" must be'),
        ([], "not a quelt-redact-key document"),
    ],
)
def test_bad_key_data_is_refused(data, message):
    with pytest.raises(KeyFileError, match=message):
        Conversation.from_dict(data)


def test_redaction_check_flags_injected_replacements(redactor):
    result = redactor.redact("手机13812345678")
    fake = result.text[2:]
    assert result.check(f"好的，{fake}") == []
    assert result.check(f"{fake} {fake}") == []  # an answer may repeat what it was given
    [warning] = result.check(" ".join([fake] * 6))
    assert (warning.kind, warning.replacement, warning.start, warning.end) == ("injection", fake, 0, len(fake))
    assert str(warning).startswith(f"replacement '{fake}' appears 6x in the answer but was sent only 1x")


def test_conversation_check_counts_every_turn_sent():
    conv = Conversation(Redactor(salt=1))
    first = conv.redact("手机13812345678")
    conv.redact("还是13812345678")
    fake = first.text[2:]
    assert conv.check(f"{fake} and {fake}") == []


def test_repr_does_not_show_the_originals(redactor):
    result = redactor.redact("手机13812345678")
    assert "13812345678" not in repr(result)
    assert "salt" not in repr(Redactor(salt=b"very-secret"))
    assert "very-secret" not in repr(Redactor(salt=b"very-secret"))


def test_redactor_is_immutable():
    r = Redactor(salt=1)
    with pytest.raises(AttributeError, match="immutable"):
        r._salt = b"other"  # type: ignore[misc]
    with pytest.raises(AttributeError):
        r.extra = 1  # type: ignore[attr-defined]


def test_redactor_is_safe_to_share_between_threads():
    r = Redactor(salt=5)
    texts = [f"手机1381234{i:04d}，邮箱 user{i}@corp.cn" for i in range(40)]
    expected = [r.redact(t).text for t in texts]
    results: dict[int, str] = {}

    def work(i):
        results[i] = r.redact(texts[i]).text

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(texts))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [results[i] for i in range(len(texts))] == expected


def test_redaction_is_a_value():
    result = Redactor(salt=1).redact("手机13812345678")
    assert isinstance(result, Redaction)
    with pytest.raises(AttributeError):
        result.text = "x"  # type: ignore[misc]
    with pytest.raises(TypeError, match="read-only"):
        result.key["x"] = "y"  # type: ignore[index]
    # The key is plain data: it serialises as it is.
    assert json.loads(json.dumps(result.key)) == result.to_dict()["key"]
    assert json.loads(json.dumps(result.aliases)) == result.to_dict()["aliases"]
    assert copy.deepcopy(dict(result.key)) == dict(result.key)
    assert pickle.loads(pickle.dumps(result.key)) == dict(result.key)


def test_no_warning_when_nothing_is_refused(redactor):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        redactor.redact("我的手机13812345678")


# Pieces of personal data (plain and disguised), labels and fakes written as plain words, and filler.
PIECES = [
    "13812345678", "１３８１２３４５６７８", "138\u200b1234\u200b5678", "110101199003074514", "alice@corp.cn",
    "4111 1111 1111 1111", "(415) 555-2671", "AKIAIOSFODNN7EXAMPLE", "192.168.1.10", "123-45-6789",
    "北京市朝阳区建国路88号", "30岁", "生日是五月三日", "我", "我妈妈", "I", "my mom", "me", "Alice Chen",
    "[SELF REDACTED]", "[自称已脱敏]", "[手机号已脱敏]①", "P-00001", "user1@example.com",
    "，", "。", " ", "\n", "hello", "电话", "call", "的", "ｆｕｌｌ", "ﬁ", "ДА", "版本", "+", "5",
]


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(st.sampled_from(PIECES), max_size=10), st.booleans())
# An age fake after a digit of the text spells another fake ("1" + "26岁" = "126岁").
@example(["4111 1111 1111 1111", "30岁", "192.168.1.10", "30岁"], False)
def test_restore_of_redact_gives_back_the_text(pieces, keep_self):
    text = "".join(pieces)
    strategies = {"self_reference": "keep"} if keep_self else None
    redactor = Redactor(salt=3, strategies=strategies, detectors=[_name_detector])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SecurityWarning)
        result = redactor.redact(text)
    assert result.restore(result.text) == text


# ---- when no unused fake can be made ----


def test_a_default_noise_fake_that_cannot_be_made_falls_back_to_the_label():
    # the age faker cannot shift full-width digits: every attempt gives the value back
    r = Redactor(salt=1).redact("我今年３０岁")
    assert "３０" not in r.text and "[年龄已脱敏]" in r.text
    assert r.warnings == (RedactionWarning("realistic_fallback", "age", 1),)
    assert r.restore(r.text) == "我今年３０岁"


def test_a_chosen_faker_that_cannot_make_one_fails_without_showing_the_value():
    r = Redactor(salt=1, fakers={"phone": lambda value, rng: (value, [])})
    with pytest.raises(ValueError) as exc:
        r.redact("客户电话 13812345678")
    assert str(exc.value) == (
        "no realistic fake could be made for a value of type phone (every attempt gave the value itself "
        "or a replacement already in use); choose another strategy for 'phone'"
    )
    assert not isinstance(exc.value, _core.UniqueFakeError)
    assert exc.value.__suppress_context__ and exc.value.__cause__ is None
