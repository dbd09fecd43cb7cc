"""replace: strategies, key extension, determinism, failures and bad input."""

import copy
import os
import random
import sys
import types

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact import _core

PM = _core.PatternMatch
SALT_ENV = "QUELT_REDACT_PSEUDONYM_SALT"
CIRCLED = [chr(c) for c in range(0x2460, 0x2474)]


def run(text, entities, type_info=None, **kwargs):
    kwargs.setdefault("keep_whitelist", set())
    return _core.replace(text, entities, type_info=type_info or {}, **kwargs)


def spans(text, values, type_="person"):
    """Entities for each space-separated word of text that is one of values."""
    out, pos = [], 0
    for word in text.split(" "):
        if word.strip(",") in values:
            w = word.strip(",")
            out.append(PM(w, type_, pos, pos + len(w)))
        pos += len(word) + 1
    return out


def ref_splice(text, entities, replacement_of):
    """The substitution rule written out: right to left, one rebuild per span."""
    cps = list(text)
    applied = set()
    for e in sorted(entities, key=lambda e: e.start, reverse=True):
        if (e.start, e.end) in applied:
            continue
        applied.add((e.start, e.end))
        n = len(cps)
        tail = cps[e.end:] if e.end < n else []
        cps = cps[: min(e.start, n)] + list(replacement_of[e.text]) + tail
    return "".join(cps)


def replacement_map(key, entities):
    reverse = {orig: rep for rep, orig in key.items()}
    return {e.text: reverse.get(e.text, e.text) for e in entities}


def internal_error(excinfo, message):
    assert isinstance(excinfo.value, _core.InternalError)
    assert not isinstance(excinfo.value, Exception)
    assert str(excinfo.value) == message


@pytest.fixture
def no_env_salt(monkeypatch):
    monkeypatch.delenv(SALT_ENV, raising=False)


# ---- the result and the basic rules ----


def test_empty_entities_returns_copies_and_creates_nothing(monkeypatch, no_env_salt):
    monkeypatch.setitem(sys.modules, "random", None)  # a generator would fail to import it
    key = {"P-00001": "Alice"}
    text = "nothing here"
    redacted, out_key, aliases, downgraded = run(text, [], {"person": {"strategy": "realistic"}},
                                                 key=key, salt=3)
    assert (redacted, out_key, aliases, downgraded) == (text, key, {}, False)
    assert out_key is not key
    assert run(text, ())[1] == {}


def test_mixed_types_each_strategy_and_one_replacement_per_original():
    text = "张三 called 13812345678, then 张三 mailed bob@example.com about Acme Ltd"
    found = [("张三", "person", 0), ("13812345678", "phone", 0), ("张三", "person", 5),
             ("bob@example.com", "email", 0), ("Acme Ltd", "organization", 0)]
    entities = [PM(v, t, text.index(v, at), text.index(v, at) + len(v)) for v, t, at in found]
    info = {
        "person": {"strategy": "name_mask"},
        "phone": {"strategy": "mask"},
        "email": {"strategy": "mask"},
        "organization": {"strategy": "category", "label": "[ORG]"},
    }
    redacted, key, aliases, downgraded = run(text, entities, info, salt=1)
    assert redacted == "张* called 138****5678, then 张* mailed b***@example.com about [ORG]"
    assert key == {"张*": "张三", "138****5678": "13812345678", "b***@example.com": "bob@example.com",
                   "[ORG]": "Acme Ltd"}
    assert aliases == {} and downgraded is False


def test_same_text_different_types_share_the_first_decision():
    text = "Jordan met Jordan"
    entities = [PM("Jordan", "person", 0, 6), PM("Jordan", "location", 11, 17)]
    info = {"person": {"strategy": "category", "label": "[P]"},
            "location": {"strategy": "category", "label": "[LOC]"}}
    redacted, key, _, _ = run(text, entities, info)
    assert redacted == "[P] met [P]"
    assert key == {"[P]": "Jordan"}


def test_category_labels_collide_into_circled_forms():
    text = "Ann, Bob, Cy, Ann"
    entities = spans(text, ["Ann", "Bob", "Cy"])
    info = {"person": {"strategy": "category", "label": "[PERSON]"}}
    redacted, key, _, _ = run(text, entities, info)
    assert redacted == "[PERSON], [PERSON]①, [PERSON]②, [PERSON]"
    # a key that already holds a label continues at the next free form
    more = spans("Dee", ["Dee"])
    redacted2, key2, _, _ = run("Dee", more, info, key=key)
    assert redacted2 == "[PERSON]③"
    assert key2 == {**key, "[PERSON]③": "Dee"}


@pytest.mark.parametrize("strategy", ["bogus", "", "Mask", "keep "])
def test_unknown_strategy_redacts(strategy):
    text = "Ann Bob"
    redacted, key, _, _ = run(text, spans(text, ["Ann", "Bob"]), {"person": {"strategy": strategy}})
    assert redacted == "[REDACTED] [REDACTED]①"


@pytest.mark.parametrize(
    "record, expected",
    [
        ({"strategy": "remove", "replacement": ""}, ["", "①"]),
        ({"strategy": "remove", "replacement": "[X]"}, ["[X]", "[X]①"]),
        ({"strategy": "category"}, ["", "①"]),
        ({"strategy": "category", "default_category_label": "[D]"}, ["[D]", "[D]①"]),
        ({"strategy": "category", "label": "", "default_category_label": "[D]"}, ["", "①"]),
        ({"strategy": "mask"}, ["**", "**①"]),
        ({"strategy": "landline_mask"}, ["ab", "cd"]),
    ],
)
def test_fixed_replacements(record, expected):
    text = "ab cd"
    _, key, _, _ = run(text, spans(text, ["ab", "cd"]), {"person": record})
    assert list(key) == expected


def test_mask_uses_visible_counts():
    text = "id 123456789012345678"
    entities = [PM("123456789012345678", "id_number", 3, 21)]
    redacted, _, _, _ = run(text, entities, {"id_number": {"strategy": "mask", "visible_prefix": 2,
                                                           "visible_suffix": 1}})
    assert redacted == "id 12" + "*" * 15 + "8"


# ---- keep ----


@pytest.mark.parametrize(
    "entity_type, whitelist, expect_kept",
    [
        ("self_reference", {"I"}, True),
        ("self_reference", set(), False),
        ("self_reference", {"me"}, False),
        ("person", {"I"}, False),
    ],
)
def test_keep_only_for_whitelisted_self_reference(entity_type, whitelist, expect_kept):
    text = "I said"
    info = {entity_type: {"strategy": "keep", "default_strategy": "category", "label": "[SELF]"}}
    redacted, key, _, downgraded = run(text, [PM("I", entity_type, 0, 1)], info,
                                       keep_whitelist=whitelist)
    if expect_kept:
        assert (redacted, key, downgraded) == ("I said", {}, False)
    else:
        assert (redacted, key, downgraded) == ("[SELF] said", {"[SELF]": "I"}, True)


def test_keep_as_default_strategy_is_redacted():
    info = {"person": {"strategy": "keep", "default_strategy": "keep"}}
    redacted, key, _, downgraded = run("Ann", [PM("Ann", "person", 0, 3)], info)
    assert (redacted, key, downgraded) == ("[REDACTED]", {"[REDACTED]": "Ann"}, True)


def test_keep_without_default_strategy_uses_type_generator():
    info = {"person": {"strategy": "keep", "prefix": "K"}}
    redacted, key, _, downgraded = run("Ann", [PM("Ann", "person", 0, 3)], info, salt=1)
    assert redacted.startswith("K-") and downgraded


# ---- pseudonym codes ----


def _randint_codes(seed, count=1):
    rng = random.Random(seed % 2**64)
    return [rng.randint(1, 99999) for _ in range(count)]


def test_codes_follow_the_seeded_generators():
    text = "Ann Acme 555"
    entities = [PM("Ann", "person", 0, 3), PM("Acme", "organization", 4, 8), PM("555", "phone", 9, 12)]
    info = {"person": {"strategy": "pseudonym"}, "organization": {"strategy": "pseudonym"},
            "phone": {"strategy": "remove", "prefix": "TEL"}}
    seed = 7
    redacted, key, _, _ = run(text, entities, info, salt=seed)
    person = _randint_codes(seed)[0]
    org = _randint_codes(seed + 1)[0]
    phone = _randint_codes(seed + _core.type_seed_offset("phone"))[0]
    assert redacted == f"P-{person:05} O-{org:05} TEL-{phone:05}"


def test_salt_forms_give_the_same_pseudonym_seed():
    text = "Ann"
    ents = [PM("Ann", "person", 0, 3)]
    info = {"person": {"strategy": "pseudonym"}}

    def code(salt):
        return run(text, ents, info, salt=salt)[0]

    assert code(258) == code(b"\x00\x00\x00\x00\x00\x00\x01\x02") == code(bytearray(b"\0" * 6 + b"\x01\x02"))
    assert code(b"\x01") == code(0x0100000000000000)
    assert code(b"12345678") == code(b"12345678 and more")
    assert code(-1) == code(b"\xff" * 8) == f"P-{_randint_codes(2**64 - 1)[0]:05}"
    assert code(b"") == code(0)
    # wrap-around of the organization seed at 2**64 - 1
    org = run("Acme", [PM("Acme", "organization", 0, 4)], {"organization": {"strategy": "pseudonym"}},
              salt=-1)[0]
    assert org == f"O-{_randint_codes(0)[0]:05}"


def test_determinism_with_salt_and_randomness_without():
    text = " ".join(f"name{i}" for i in range(30))
    ents = spans(text, [f"name{i}" for i in range(30)])
    info = {"person": {"strategy": "pseudonym"}}
    assert run(text, ents, info, salt=b"s") == run(text, ents, info, salt=b"s")
    unseeded = {run(text, ents, info)[0] for _ in range(3)}
    assert len(unseeded) > 1
    masked = {"person": {"strategy": "mask"}}
    assert run(text, ents, masked)[0] == run(text, ents, masked)[0]


def test_unseeded_calls_never_use_the_environment_for_codes(monkeypatch):
    monkeypatch.setenv(SALT_ENV, "fixed")
    text = " ".join(f"n{i}" for i in range(20))
    ents = spans(text, [f"n{i}" for i in range(20)])
    codes = {run(text, ents, {"person": {"strategy": "pseudonym"}})[0] for _ in range(3)}
    assert len(codes) > 1


def test_type_without_record_gets_its_own_generator():
    text = "x@y.z"
    ents = [PM("x@y.z", "email", 0, 5)]
    redacted = run(text, ents, salt=5)[0]
    offset = _core.type_seed_offset("email")
    assert redacted == f"-{_randint_codes(5 + offset)[0]:05}"
    assert run(text, ents, salt=5, unified_prefix="U")[0] == f"U{redacted}"


@pytest.mark.parametrize("unified", ["", "ID"])
def test_unified_prefix_replaces_every_prefix(unified):
    text = "Ann Acme 555"
    ents = [PM("Ann", "person", 0, 3), PM("Acme", "organization", 4, 8), PM("555", "phone", 9, 12)]
    info = {"person": {"strategy": "pseudonym"}, "organization": {"strategy": "pseudonym"},
            "phone": {"strategy": "remove", "prefix": "TEL"}}
    _, key, _, _ = run(text, ents, info, salt=2, unified_prefix=unified, person_prefix="PP",
                       org_prefix="OO")
    assert all(code.startswith(unified + "-") and len(code) == len(unified) + 6 for code in key)


def test_generators_sharing_a_prefix_never_reuse_a_code():
    # 2,000 persons and 2,000 organizations from two generators with one prefix:
    # independent draws would collide dozens of times in 1..99999.
    names = [f"p{i}" for i in range(2000)] + [f"o{i}" for i in range(2000)]
    text = " ".join(names)
    ents = spans(text, names[:2000]) + spans(text, names[2000:], "organization")
    info = {"person": {"strategy": "pseudonym"}, "organization": {"strategy": "pseudonym"}}
    redacted, key, _, _ = run(text, ents, info, salt=11, unified_prefix="ID")
    assert len(key) == 4000
    assert sorted(key.values()) == sorted(names)
    assert redacted.split(" ") == [replacement_map(key, ents)[n] for n in names]


def test_code_never_equals_a_label_already_handed_out():
    first = _randint_codes(3)[0]
    label = f"P-{first:05}"
    text = "Lab Ann"
    ents = [PM("Lab", "thing", 0, 3), PM("Ann", "person", 4, 7)]
    info = {"thing": {"strategy": "category", "label": label}, "person": {"strategy": "pseudonym"}}
    _, key, _, _ = run(text, ents, info, salt=3)
    assert len(key) == 2 and key[label] == "Lab"


def test_prefix_overridden_swaps_the_shared_generator():
    text = "Ann Bob Cy"
    ents = spans(text, ["Ann", "Bob", "Cy"])
    ents[1] = PM("Bob", "vip", ents[1].start, ents[1].end)
    info = {"person": {"strategy": "pseudonym"},
            "vip": {"strategy": "pseudonym", "prefix": "X", "prefix_overridden": True}}
    redacted, key, _, _ = run(text, ents, info, salt=9)
    ann, bob, cy = redacted.split(" ")
    assert ann.startswith("P-") and bob.startswith("X-") and cy.startswith("X-")
    # the swapped generator restarts from the person seed and avoids codes already handed out
    assert bob == f"X-{_randint_codes(9)[0]:05}"
    assert len(set(key)) == 3


def _distinct_randints(seed, count):
    rng, out = random.Random(seed), []
    while len(out) < count:
        n = rng.randint(1, 99999)
        if n not in out:
            out.append(n)
    return out


def test_prefix_overridden_codes_continue_one_sequence():
    text = "Ann Bob Cy Dee"
    ents = [PM("Ann", "person", 0, 3), PM("Bob", "vip", 4, 7), PM("Cy", "person", 8, 10),
            PM("Dee", "vip", 11, 14)]
    info = {"person": {"strategy": "pseudonym"},
            "vip": {"strategy": "pseudonym", "prefix": "X", "prefix_overridden": True}}
    r = _distinct_randints(9, 3)
    assert run(text, ents, info, salt=9)[0] == f"P-{r[0]:05} X-{r[0]:05} X-{r[1]:05} X-{r[2]:05}"


def test_prefix_overridden_scales_to_many_values():
    # a fresh generator per value would replay every earlier draw: the range
    # would widen after 1000 values and overflow 32 bits near 5000
    names = [f"E{i:05d}" for i in range(6000)]
    text = " ".join(names)
    ents = [PM(v, "emp", 7 * i, 7 * i + 6) for i, v in enumerate(names)]
    info = {"emp": {"strategy": "pseudonym", "prefix": "X", "prefix_overridden": True}}
    redacted, key, _, _ = run(text, ents, info, salt=1)
    codes = redacted.split(" ")
    assert len(set(codes)) == 6000 and len(key) == 6000
    assert codes[:50] == [f"X-{n:05}" for n in _distinct_randints(1, 50)]
    assert all(len(c) == 7 for c in codes)


def test_prefix_overridden_ignores_unified_prefix_and_organization_seed():
    ents = [PM("Acme", "organization", 0, 4)]
    info = {"organization": {"strategy": "pseudonym", "prefix": "CO", "prefix_overridden": True}}
    redacted = run("Acme", ents, info, salt=4, unified_prefix="U")[0]
    assert redacted == f"CO-{_randint_codes(5)[0]:05}"


def test_realistic_without_faker_uses_pseudonym_generators():
    text = "Acme Ann"
    ents = [PM("Acme", "organization", 0, 4), PM("Ann", "person", 5, 8)]
    info = {"organization": {"strategy": "realistic"}, "person": {"strategy": "realistic", "prefix": "R"}}
    redacted = run(text, ents, info, salt=6)[0]
    offset = _core.type_seed_offset("person")
    assert redacted == f"O-{_randint_codes(7)[0]:05} R-{_randint_codes(6 + offset)[0]:05}"


# ---- key extension ----


def test_incoming_key_is_reused_and_kept_whole():
    key = {"P-00042": "Ann", "[X]": "unused original"}
    before = copy.deepcopy(key)
    text = "Ann and Bob"
    ents = spans(text, ["Ann", "Bob"])
    redacted, out, _, _ = run(text, ents, {"person": {"strategy": "pseudonym"}}, key=key, salt=1)
    assert redacted.startswith("P-00042 and P-")
    assert out["P-00042"] == "Ann" and out["[X]"] == "unused original" and len(out) == 3
    assert key == before


def test_key_extension_across_calls_keeps_codes_and_distinctness():
    info = {"person": {"strategy": "pseudonym"}}
    t1 = "Ann Bob"
    r1, k1, _, _ = run(t1, spans(t1, ["Ann", "Bob"]), info, salt=1)
    t2 = "Bob Cy Ann"
    r2, k2, _, _ = run(t2, spans(t2, ["Bob", "Cy", "Ann"]), info, key=k1, salt=1)
    ann, bob = r1.split(" ")
    assert r2.split(" ")[0] == bob and r2.split(" ")[2] == ann
    assert len(k2) == 3 and len(set(k2.values())) == 3


# ---- realistic fakes ----


def test_builtin_realistic_fakes_and_aliases(monkeypatch):
    monkeypatch.setenv(SALT_ENV, "env-salt")
    text = "Call 张三 at 13812345678"
    ents = [PM("张三", "person", 5, 7), PM("13812345678", "phone", 11, 22)]
    info = {"person": {"strategy": "realistic", "faker_name": "fake_person_reserved"},
            "phone": {"strategy": "realistic", "faker_name": "fake_phone_reserved"}}
    redacted, key, aliases, _ = run(text, ents, info, salt=b"k")
    salt = _core.resolve_salt(b"k")
    name, _ = _core.generate_unique_fake("fake_person_reserved", "张三", "person", salt, set())
    phone, _ = _core.generate_unique_fake("fake_phone_reserved", "13812345678", "phone", salt, {name})
    assert redacted == f"Call {name} at {phone}"
    assert key == {name: "张三", phone: "13812345678"}
    assert phone not in aliases
    if name in aliases:
        assert aliases[name] and all(isinstance(a, str) for a in aliases[name])
    # without a salt argument the environment salt serves the fakes
    env_redacted = run(text, ents, info)[0]
    env_name, _ = _core.generate_unique_fake("fake_person_reserved", "张三", "person", b"env-salt", set())
    assert env_redacted.startswith(f"Call {env_name} at ")


def test_realistic_fake_avoids_replacements_in_the_key():
    salt = b"k"
    fake, _ = _core.generate_unique_fake("fake_phone_reserved", "13812345678", "phone", salt, set())
    key = {fake: "someone else"}
    redacted, out, _, _ = run("13812345678", [PM("13812345678", "phone", 0, 11)],
                              {"phone": {"strategy": "realistic", "faker_name": "fake_phone_reserved"}},
                              key=key, salt=salt)
    assert redacted != fake and out[redacted] == "13812345678"


def test_salt_is_needed_only_for_realistic_fakes(no_env_salt):
    ents = [PM("Ann", "person", 0, 3)]
    assert run("Ann", ents, {"person": {"strategy": "realistic"}})[0].startswith("-")
    with pytest.raises(ValueError, match="realistic strategy requires explicit salt"):
        run("Ann", ents, {"person": {"strategy": "realistic", "faker_name": "fake_person_reserved"}})


def test_salt_is_resolved_once_per_call(monkeypatch):
    monkeypatch.setenv(SALT_ENV, "first")
    calls = []

    def faker(original, rng):
        calls.append(rng.randint(0, 2**32))
        os.environ[SALT_ENV] = "second"
        return f"fake-{original}", []

    text = "a b"
    ents = [PM("a", "x", 0, 1), PM("b", "x", 2, 3)]
    info = {"x": {"strategy": "realistic", "custom_faker": True}}
    run(text, ents, info, custom_fakers={"x": faker})
    expected = [_core.ShakeRng(_core.seed_from_value(v, "x", b"first")).randint(0, 2**32)
                for v in "ab"]
    assert calls == expected


# ---- custom fakers ----


def test_custom_faker_gets_original_and_attempt_seeded_rng():
    seen = []

    def faker(original, rng):
        seen.append((original, rng.randint(0, 2**40)))
        return (original if len(seen) == 1 else "fake", ["alias one", "alias two"])

    redacted, key, aliases, _ = run("orig", [PM("orig", "t", 0, 4)],
                                    {"t": {"strategy": "realistic", "custom_faker": True}},
                                    salt=b"s", custom_fakers={"t": faker})
    salt = _core.resolve_salt(b"s")
    expected = [_core.ShakeRng(_core.seed_from_value(v, "t", salt)).randint(0, 2**40)
                for v in ("orig", "orig#0")]
    assert seen == [("orig", expected[0]), ("orig", expected[1])]
    assert (redacted, key, aliases) == ("fake", {"fake": "orig"}, {"fake": ["alias one", "alias two"]})


def test_faker_name_wins_over_custom_faker():
    info = {"t": {"strategy": "realistic", "faker_name": "fake_phone_reserved", "custom_faker": True}}
    redacted = run("v", [PM("v", "t", 0, 1)], info, salt=1,
                   custom_fakers={"t": lambda o, r: pytest.fail("custom faker called")})[0]
    assert redacted.startswith("19999")


@pytest.mark.parametrize("factory", [None, {}])
def test_custom_marker_without_factory(factory):
    info = {"phone": {"strategy": "realistic", "custom_faker": True}}
    with pytest.raises(ValueError) as exc:
        run("1", [PM("1", "phone", 0, 1)], info, salt=1, custom_fakers=factory)
    assert str(exc.value) == "realistic strategy: custom faker for 'phone' but no FakerFactory provided"


def test_custom_faker_for_another_type_only():
    info = {"phone": {"strategy": "realistic", "custom_faker": True}}
    with pytest.raises(ValueError) as exc:
        run("1", [PM("1", "phone", 0, 1)], info, salt=1, custom_fakers={"email": lambda o, r: ("x", [])})
    assert str(exc.value) == "no custom faker registered for type 'phone'"


def test_unknown_faker_name():
    info = {"phone": {"strategy": "realistic", "faker_name": "fake_nothing"}}
    with pytest.raises(ValueError) as exc:
        run("1", [PM("1", "phone", 0, 1)], info, salt=1)
    assert str(exc.value) == "realistic strategy: unknown faker 'fake_nothing' for type 'phone'"


def _custom(faker, text="13800000000", type_="phone"):
    info = {type_: {"strategy": "realistic", "custom_faker": True}}
    return run(text, [PM(text, type_, 0, len(text))], info, salt=1, custom_fakers={type_: faker})


@pytest.mark.parametrize(
    "result",
    ["bare string", ["a", []], ("a", [], "extra"), ("a",), (1, []), ("a", "bc"), ("a", [1]), None,
     ("a", {"x"})],
)
def test_custom_faker_wrong_shape(result):
    with pytest.raises(ValueError) as exc:
        _custom(lambda o, r: result)
    message = str(exc.value)
    assert message.startswith("faker_reserved must return (str, list[str]): ")
    assert len(message) > len("faker_reserved must return (str, list[str]): ")


def test_custom_faker_tuple_subclass_and_alias_tuple_accepted():
    class Pair(tuple):
        pass

    redacted, _, aliases, _ = _custom(lambda o, r: Pair(("fake", ("a1",))))
    assert redacted == "fake" and aliases == {"fake": ["a1"]}


def test_custom_faker_that_raises():
    def faker(original, rng):
        raise RuntimeError("boom")

    with pytest.raises(ValueError) as exc:
        _custom(faker)
    assert str(exc.value) == "RuntimeError: boom"


def test_custom_faker_interrupt_is_not_swallowed():
    def faker(original, rng):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        _custom(faker)


def test_custom_faker_returning_the_original_forever():
    calls = []

    def faker(original, rng):
        calls.append(original)
        return original, []

    with pytest.raises(_core.UniqueFakeError) as exc:
        _custom(faker, 'a"b\\c\n')
    assert calls == ['a"b\\c\n'] * 10
    assert str(exc.value) == ('Could not generate unique fake for phone after 10 attempts '
                              '(last: Some("a\\"b\\\\c\\n"))')


def test_custom_faker_returning_a_used_value():
    with pytest.raises(_core.UniqueFakeError, match=r'^Could not generate unique fake for phone after 10 attempts \(last: Some\("taken"\)\)$'):
        info = {"phone": {"strategy": "realistic", "custom_faker": True}}
        run("1", [PM("1", "phone", 0, 1)], info, salt=1, key={"taken": "other"},
            custom_fakers={"phone": lambda o, r: ("taken", [])})


def test_custom_faker_calling_back_into_the_module():
    def faker(original, rng):
        inner = _core.replace(original, [PM(original, "phone", 0, len(original))],
                              type_info={"phone": {"strategy": "mask"}}, keep_whitelist=set())
        rng.choice("abc")
        return inner[0] + _core.mask_name("xyz"), []

    redacted, key, _, _ = _custom(faker)
    assert redacted == "138****0000x**" and key == {redacted: "13800000000"}


def test_custom_faker_mutating_its_own_registry():
    fakers = {}

    def faker(original, rng):
        fakers.clear()
        return "f-" + original, []

    fakers["x"] = faker
    text = "a b"
    info = {"x": {"strategy": "realistic", "custom_faker": True}}
    redacted = run(text, [PM("a", "x", 0, 1), PM("b", "x", 2, 3)], info, salt=1, custom_fakers=fakers)[0]
    assert redacted == "f-a f-b"


# ---- substitution ----


def test_substitution_by_code_points():
    text = "😀张三😀 and 李四!"
    ents = [PM("张三", "person", 1, 3), PM("李四", "person", 9, 11)]
    info = {"person": {"strategy": "category", "label": "[人]"}}
    assert run(text, ents, info)[0] == "😀[人]😀 and [人]①!"


@pytest.mark.parametrize(
    "entities, expected",
    [
        # same span twice: applied once, with the first one's replacement
        ([PM("ab", "a", 0, 2), PM("zz", "b", 0, 2)], "[A]cdef"),
        # a repeated span among others of the same start is still applied once
        ([PM("x", "a", 1, 3), PM("y", "b", 1, 4), PM("z", "a", 1, 3)], "a[B]def"),
        # start beyond the text appends
        ([PM("x", "a", 50, 60)], "abcdef[A]"),
        # end beyond the text keeps nothing after the replacement
        ([PM("cd", "a", 2, 60)], "ab[A]"),
        # text not matching the span: the span is replaced, the key names the entity's text
        ([PM("nope", "a", 1, 3)], "a[A]def"),
        # backwards span: the rule keeps before start and from end on
        ([PM("q", "a", 4, 2)], "abcd[A]cdef"),
        # overlapping spans are applied right to left without adjustment
        ([PM("cde", "a", 2, 5), PM("def", "b", 3, 6)], "ab[A]]"),
        ([PM("bcde", "a", 1, 5), PM("c", "b", 2, 3)], "a[A]def"),
        # empty span inserts
        ([PM("", "a", 3, 3)], "abc[A]def"),
        # spans that touch, the last one ending where the text does
        ([PM("ab", "a", 0, 2), PM("cd", "b", 2, 4), PM("ef", "b", 4, 6)], "[A][B][B]①"),
        # an insertion where a span ends, and one where the next starts
        ([PM("bc", "a", 1, 3), PM("", "b", 3, 3), PM("", "b", 1, 1)], "a[B][A][B]def"),
    ],
)
def test_substitution_edge_cases(entities, expected):
    info = {"a": {"strategy": "category", "label": "[A]"}, "b": {"strategy": "category", "label": "[B]"}}
    redacted, key, _, _ = run("abcdef", entities, info)
    assert redacted == expected
    assert redacted == ref_splice("abcdef", entities, replacement_map(key, entities))


_alphabet = st.sampled_from("ab中😀 ")


@settings(max_examples=300, deadline=None)
@given(
    text=st.text(_alphabet, max_size=14),
    raw=st.lists(st.tuples(st.integers(0, 18), st.integers(0, 18), st.sampled_from(["x", "y", "中", ""]),
                           st.sampled_from(["a", "b", "keep"])), max_size=8),
)
def test_substitution_matches_the_rule(text, raw):
    entities = [PM(t, ty, s, e) for s, e, t, ty in raw]
    info = {"a": {"strategy": "category", "label": "<😀>"}, "b": {"strategy": "mask"},
            "keep": {"strategy": "keep"}}
    redacted, key, _, _ = run(text, entities, info)
    assert redacted == ref_splice(text, entities, replacement_map(key, entities))


@settings(max_examples=200, deadline=None)
@given(
    text=st.text(_alphabet, max_size=40),
    raw=st.lists(st.tuples(st.integers(0, 45), st.integers(0, 12), st.integers(0, 3)), max_size=30),
)
def test_substitution_matches_the_rule_with_many_spans(text, raw):
    # mostly well-formed spans of varying lengths, with a few overlaps and spans past the end
    entities = [PM(f"v{k}", "a" if k % 2 else "b", s, s + length) for s, length, k in raw]
    info = {"a": {"strategy": "category", "label": "[中]"}, "b": {"strategy": "remove", "replacement": ""}}
    redacted, key, _, _ = run(text, entities, info)
    assert redacted == ref_splice(text, entities, replacement_map(key, entities))


@pytest.mark.parametrize("count", [31, 32, 33, 70])
def test_substitution_order_keeps_equal_starts_in_entity_order(count):
    # Entities in shuffled order with many shared starts and repeated spans, on both
    # sides of the count where ordering them changes method.
    rng = random.Random(count)
    text = "".join(rng.choice("ab中😀 ") for _ in range(60))
    entities = []
    for k in range(count):
        start = rng.randrange(0, 60, 6)
        entities.append(PM(f"v{k % 9}", "a" if k % 2 else "b", start, start + rng.choice([0, 2, 3, 6])))
    info = {"a": {"strategy": "category", "label": "[中]"}, "b": {"strategy": "mask"}}
    redacted, key, _, _ = run(text, entities, info)
    assert redacted == ref_splice(text, entities, replacement_map(key, entities))


def test_huge_offsets_are_clamped():
    entities = [PM("x", "a", 2**64 - 1, 2**64 - 1), PM("y", "b", 1, 2**64 - 1)]
    info = {"a": {"strategy": "category", "label": "[A]"}, "b": {"strategy": "category", "label": "[B]"}}
    # the far span appends [A]; the span from 1 to "infinity" then drops it again
    assert run("abc", entities, info)[0] == "a[B]"


def test_restore_inverts_each_strategy():
    text = "张三 (13812345678) wrote to bob@example.com; 张三 works at Acme"
    found = [("张三", "person", 0), ("13812345678", "phone", 0), ("bob@example.com", "email", 0),
             ("张三", "person", 5), ("Acme", "organization", 0)]
    entities = [PM(v, t, text.index(v, at), text.index(v, at) + len(v)) for v, t, at in found]
    # (plain masks are left out: "**" inside "****" is not invertible by text alone)
    for strategy in ["pseudonym", "category", "remove", "realistic", "name_mask", "other"]:
        info = {t: {"strategy": strategy, "label": f"[{t}]"} for _, t, _ in found}
        info["phone"]["faker_name"] = "fake_phone_reserved"
        info["person"]["faker_name"] = "fake_person_reserved"
        redacted, key, aliases, _ = run(text, entities, info, salt=b"round trip")
        assert "张三" not in redacted and "13812345678" not in redacted
        assert _core.restore(redacted, key, aliases) == text, strategy


# ---- type_info reading ----


@pytest.mark.parametrize(
    "record, expected",
    [
        ({"strategy": 1, "prefix": "T"}, "T-"),  # a non-str strategy is "remove"
        ({"strategy": "pseudonym", "prefix": "T", "prefix_overridden": 1}, "P-"),
        ({"strategy": "pseudonym", "prefix": "T", "prefix_overridden": "yes"}, "P-"),
        ({"strategy": "pseudonym", "prefix": "T", "prefix_overridden": True}, "T-"),
        ({"strategy": "remove", "prefix": b"T"}, "-"),
        ({"strategy": "remove", "replacement": None, "prefix": "T"}, "T-"),
        ({"strategy": "realistic", "custom_faker": 1, "prefix": "T"}, "T-"),
        ({"strategy": "realistic", "faker_name": 5, "prefix": "T"}, "T-"),
        ({"strategy": None, "other key": object(), "prefix": "T"}, "T-"),
    ],
)
def test_lenient_type_info_reading(record, expected):
    redacted = run("v", [PM("v", "t", 0, 1)], {"t": record}, salt=1)[0]
    assert redacted.startswith(expected) and redacted[len(expected):].isdigit()


@pytest.mark.parametrize("bad", [-3, 2**64, 1.5, "4", None])
def test_lenient_visible_counts(bad):
    text = "1234567890"
    info = {"t": {"strategy": "mask", "visible_prefix": bad, "visible_suffix": bad}}
    assert run(text, [PM(text, "t", 0, 10)], info)[0] == "123***7890"


def test_type_info_subclass_and_index_objects_accepted():
    class D(dict):
        pass

    class Two:
        def __index__(self):
            return 2

    info = D(t=D(strategy="mask", visible_prefix=Two(), visible_suffix=True))
    assert run("1234567890", [PM("1234567890", "t", 0, 10)], info)[0] == "12*******0"


def test_type_info_lookup_errors_are_swallowed():
    class Evil:
        def __hash__(self):
            return hash("strategy")

        def __eq__(self, other):
            raise RuntimeError("no comparisons")

    info = {"t": {Evil(): 1, "prefix": "T"}}
    assert run("v", [PM("v", "t", 0, 1)], info, salt=1)[0].startswith("T-")


# ---- argument errors and failures ----


def test_type_info_value_error_is_the_bare_message():
    for value in ("x", ["strategy"], None):
        with pytest.raises(TypeError) as exc:
            _core.replace("", [], type_info={"phone": value}, keep_whitelist=set())
        assert str(exc.value) == "type_info['phone'] must be a dict"
    with pytest.raises(TypeError, match=r"^argument 'type_info': expected str, got int$"):
        _core.replace("", [], type_info={1: {}}, keep_whitelist=set())


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"type_info": {"phone": "x"}}, "type_info['phone'] must be a dict"),
        ({"type_info": {1: {}}}, "type_info"),
        ({"type_info": [("phone", {})]}, "type_info"),
        ({"salt": 1.5}, "salt must be int, bytes, or None"),
        ({"salt": "s"}, "salt must be int, bytes, or None"),
        ({"salt": 2**63}, "salt must be int, bytes, or None"),
        ({"key": {"a": 1}}, "key"),
        ({"key": [("a", "b")]}, "key"),
        ({"keep_whitelist": ["I"]}, "keep_whitelist"),
        ({"person_prefix": None}, "person_prefix"),
        ({"unified_prefix": 1}, "unified_prefix"),
        ({"custom_fakers": [("t", print)]}, "custom_fakers"),
        ({"custom_fakers": {1: print}}, "custom_fakers"),
    ],
)
def test_argument_type_errors(kwargs, message):
    args = {"type_info": {}, "keep_whitelist": set(), **kwargs}
    with pytest.raises(TypeError, match=message.replace("[", r"\[").replace("]", r"\]")):
        _core.replace("", [], **args)


@pytest.mark.parametrize("entities", ["text", [("a", "t", 0, 1)], [{"text": "a"}], [PM("a", "t", 0, 1), None], 5])
def test_entities_must_be_pattern_matches(entities):
    with pytest.raises(TypeError, match="entities"):
        run("abc", entities)


def test_required_arguments():
    with pytest.raises(TypeError):
        _core.replace("t", [], keep_whitelist=set())
    with pytest.raises(TypeError):
        _core.replace("t", [], type_info={})
    with pytest.raises(TypeError):
        _core.replace("t", [], None, None, {}, "P", "O", None, set())


def test_bytearray_salt_acts_like_bytes():
    ents = [PM("Ann", "person", 0, 3)]
    info = {"person": {"strategy": "realistic", "faker_name": "fake_person_reserved"}}
    assert run("Ann", ents, info, salt=bytearray(b"ab")) == run("Ann", ents, info, salt=b"ab")


def test_collision_exhaustion_is_internal_and_leaves_inputs_alone():
    label = "[L]"
    key = {label: "o0", **{label + c: f"o{i}" for i, c in enumerate(CIRCLED, 1)},
           **{f"{label}({k})": f"n{k}" for k in range(21, 10000)}}
    before = dict(key)
    ents = [PM("new", "t", 0, 3)]
    whitelist = {"I"}
    with pytest.raises(BaseException) as exc:
        run("new", ents, {"t": {"strategy": "category", "label": label}}, key=key,
            keep_whitelist=whitelist)
    internal_error(exc, "Too many collisions for label: [L]")
    assert key == before and whitelist == {"I"} and ents == [PM("new", "t", 0, 3)]


def test_generator_failure_is_internal(monkeypatch):
    module = types.ModuleType("random")

    class Random:
        def __init__(self, seed):
            raise RuntimeError("no")

    module.Random = Random
    monkeypatch.setitem(sys.modules, "random", module)
    with pytest.raises(BaseException) as exc:
        run("a", [PM("a", "t", 0, 1)], salt=1)
    internal_error(exc, "random.Random(seed) failed")


def test_failure_leaves_caller_objects_untouched():
    key = {"P-00001": "Ann"}
    ents = [PM("Bob", "person", 0, 3), PM("13800000000", "phone", 4, 15)]
    ents_before = list(ents)
    whitelist = {"I"}
    info = {"person": {"strategy": "pseudonym"}, "phone": {"strategy": "realistic", "custom_faker": True}}
    info_before = copy.deepcopy(info)

    def faker(original, rng):
        raise ValueError("nope")

    with pytest.raises(ValueError, match="^ValueError: nope$"):
        run("Bob 13800000000", ents, info, key=key, keep_whitelist=whitelist, salt=1,
            custom_fakers={"phone": faker})
    assert key == {"P-00001": "Ann"}
    assert ents == ents_before and whitelist == {"I"} and info == info_before
