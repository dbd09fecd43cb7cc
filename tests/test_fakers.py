"""Built-in fakers, their registry and the unique-fake loop."""

import re

import pytest
from hypothesis import given, settings, strategies as st

from quelt_redact import _core
import reference_fakes as ref

NAMES = list(ref.FAKERS)
SALT = b"pin-salt"

# Literal results (computed once by the reference model): any change to a draw
# order, format or pool order shows up here.
PINNED = [
    ("fake_phone_reserved", "13812345678", "phone", SALT, ("19999735508", [])),
    ("fake_id_number_reserved", "110101199003074258", "id_number", SALT, ("999529196608127224", [])),
    ("fake_address_reserved", "北京市朝阳区建国路88号", "address", SALT,
     ("滨海市北原区朱雀路436号", ["436 Zhuque Road, Beiyuan District, Binhai City"])),
    ("fake_person_reserved", "王小明", "person", (42).to_bytes(8, "big"), ("茗烟", ["Ming Yan", "MingYan"])),
    ("fake_person_en_reserved", "Alice Smith", "person", b"", ("John Q. Public", ["约翰·Q·普布利克"])),
    ("fake_email_reserved", "alice@corp.test", "email", SALT, ("user45470@example.org", [])),
    ("fake_ip_reserved", "10.1.2.3", "ip_address", SALT, ("198.51.100.8", [])),
    ("fake_ip_reserved", "fe80::1", "ip_address", SALT, ("2001:db8::b64b", [])),
    ("fake_mac_reserved", "3C:22:FB:00:11:22", "mac_address", b"x" * 100, ("00:00:5E:00:53:36", [])),
    ("fake_hkid_reserved", "A123456(3)", "hk_id", SALT, ("Z108164(7)", [])),
    ("fake_twid_reserved", "A123456789", "tw_id", SALT, ("W327254463", [])),
    ("fake_bank_card_reserved", "6222020200112233445", "bank_card", SALT, ("9999991477358224", [])),
    ("fake_date_of_birth_noise", "生于1990年1月5日", "date_of_birth", SALT, ("生于1989年12月31日", [])),
    ("fake_age_noise", "30岁", "age", SALT, ("35岁", [])),
    ("fake_ssn_en_reserved", "123-45-6789", "ssn", SALT, ("999-05-0878", [])),
]


@pytest.mark.parametrize("name, value, type_, salt, expected", PINNED)
def test_pinned_fakes(name, value, type_, salt, expected):
    assert _core.generate_unique_fake(name, value, type_, salt, set()) == expected
    assert ref.generate_unique_fake(name, value, type_, salt, set()) == expected


VALUES = ["", "13812345678", "1990年1月5日", "2020-02-29", "05/07/1988", "30岁, 1990年",
          "::1", "192.168.0.1", "x" * 5000, "２０岁", "é\0\"\\"]


def native_or_message(*args):
    try:
        return _core.generate_unique_fake(*args)
    except ValueError as e:
        return str(e)


def ref_or_message(*args):
    try:
        return ref.generate_unique_fake(*args)
    except ref.NoUniqueFake as e:
        return str(e)


@pytest.mark.parametrize("name", NAMES)
def test_every_faker_matches_the_reference(name):
    for i, value in enumerate(VALUES):
        for salt in [b"", b"k" * 64, b"k" * 65, i.to_bytes(8, "big", signed=True)]:
            args = (name, value, f"type{i}", salt, set())
            assert native_or_message(*args) == ref_or_message(*args)


@settings(max_examples=60, deadline=None)
@given(name=st.sampled_from(NAMES), value=st.text(max_size=40), type_=st.text(max_size=10),
       salt=st.binary(max_size=80))
def test_fakers_match_reference_on_any_input(name, value, type_, salt):
    args = (name, value, type_, salt, set())
    assert native_or_message(*args) == ref_or_message(*args)


def run_many(name, n=150, value="v"):
    return [_core.generate_unique_fake(name, f"{value}{i}", "t", b"s", set())[0] for i in range(n)]


def test_id_number_is_reserved_and_valid():
    for fake in run_many("fake_id_number_reserved"):
        assert re.fullmatch(r"999\d{14}[\dX]", fake)
        y, m, d = int(fake[6:10]), int(fake[10:12]), int(fake[12:14])
        assert 1960 <= y <= 2005 and 1 <= m <= 12 and 1 <= d <= 28
        assert fake[17] == ref.gb11643(fake[:17])


@pytest.mark.parametrize("name", ["fake_bank_card_reserved", "fake_credit_card_en_reserved"])
def test_cards_are_reserved_and_pass_luhn(name):
    for fake in run_many(name):
        assert re.fullmatch(r"999999\d{10}", fake)
        assert fake[15] == ref.luhn(fake[:15])


def test_hkid_twid_macau_arc_are_reserved_and_valid():
    for fake in run_many("fake_hkid_reserved"):
        m = re.fullmatch(r"Z(\d{6})\(([\dX])\)", fake)
        assert m and m.group(2) == ref.hkid("Z", m.group(1))
    first_digits = set()
    for fake in run_many("fake_twid_reserved"):
        assert re.fullmatch(r"W\d{9}", fake)
        assert fake[9] == ref.twid("W", fake[1:9])
        first_digits.add(fake[1])
    assert len(first_digits) > 5  # the first digit is not restricted
    for fake in run_many("fake_macau_id_reserved"):
        assert re.fullmatch(r"9/\d{6}/\d", fake)
    for fake in run_many("fake_taiwan_arc_reserved"):
        assert re.fullmatch(r"WW\d{8}", fake)


@pytest.mark.parametrize("name, pattern", [
    ("fake_phone_reserved", r"19999\d{6}"),
    ("fake_phone_landline_reserved", r"099-\d{8}"),
    ("fake_passport_reserved", r"[EG]99999\d{3}"),
    ("fake_license_plate_reserved", r"[测领][A-Z]99999"),
    ("fake_address_reserved", r"滨海市(东江区|西陆区|北原区)[^\d]{3}[1-9]\d{0,2}号"),
    ("fake_phone_en_reserved", r"\(555\) 555-01\d\d"),
    ("fake_ssn_en_reserved", r"999-(0[1-9]|[1-9]\d)-(?!0000)\d{4}"),
    ("fake_email_reserved", r"user[1-9]\d{3,4}@example\.(com|org|net)"),
    ("fake_ip_reserved", r"(192\.0\.2|198\.51\.100|203\.0\.113)\.([1-9]\d?|1\d\d|2[0-4]\d|25[0-4])"),
    ("fake_mac_reserved", r"00:00:5E:00:53:[0-9A-F]{2}"),
])
def test_fakes_lie_in_their_reserved_ranges(name, pattern):
    for fake in run_many(name):
        assert re.fullmatch(pattern, fake), fake


def test_ipv6_and_mac_formats():
    for fake in run_many("fake_ip_reserved", value="fe80::"):
        assert re.fullmatch(r"2001:db8::[1-9a-f][0-9a-f]{0,3}", fake)
    fakes = run_many("fake_mac_reserved", n=400)
    assert all(len(f) == 17 for f in fakes)
    assert any(f.endswith(":0" + f[-1]) for f in fakes)  # leading zero below 16


def test_address_and_person_aliases():
    for i in range(40):
        fake, aliases = _core.generate_unique_fake("fake_address_reserved", str(i), "address", b"s", set())
        n = re.search(r"(\d+)号$", fake).group(1)
        assert len(aliases) == 1 and aliases[0].startswith(n + " ") and "Binhai City" in aliases[0]
    pools = dict(_core.reserved_person_names_aliases_en())
    fake, aliases = _core.generate_unique_fake("fake_person_en_reserved", "x", "person", b"s", set())
    assert aliases == pools[fake]


def test_builtin_faker_names():
    names = _core.builtin_faker_names()
    assert names == NAMES and len(names) == 22
    assert names[20] == "fake_ip_reserved" and names[-1] == "fake_mac_reserved"
    names.append("x")
    assert len(_core.builtin_faker_names()) == 22


@pytest.mark.parametrize("type_, lang, expected", [
    ("phone", "zh", "fake_phone_reserved"),
    ("phone", "en", "fake_phone_en_reserved"),
    ("phone", "ja", None),
    ("Phone", "zh", None),
    ("email", "zh", None),
    ("email", "shared", "fake_email_reserved"),
    ("ip_address", "shared", "fake_ip_reserved"),
    ("mac_address", "shared", "fake_mac_reserved"),
    ("hk_id", "zh", "fake_hkid_reserved"),
    ("taiwan_arc", "zh", "fake_taiwan_arc_reserved"),
    ("age", "zh", "fake_age_noise"),
    ("date_of_birth", "zh", "fake_date_of_birth_noise"),
    ("credit_card", "en", "fake_credit_card_en_reserved"),
    ("bank_card", "zh", "fake_bank_card_reserved"),
    ("person ", "zh", None),
    ("", "", None),
    ("phone_landline_or_more", "zh", None),
    ("bank_cart", "zh", None),
])
def test_builtin_faker_name(type_, lang, expected):
    assert _core.builtin_faker_name(type_, lang) == expected


def test_builtin_faker_name_covers_every_name_but_one_card_alias():
    pairs = [("phone", "zh"), ("phone_landline", "zh"), ("id_number", "zh"), ("bank_card", "zh"),
             ("passport", "zh"), ("license_plate", "zh"), ("address", "zh"), ("person", "zh"),
             ("hk_id", "zh"), ("tw_id", "zh"), ("macau_id", "zh"), ("taiwan_arc", "zh"),
             ("age", "zh"), ("date_of_birth", "zh"), ("phone", "en"), ("ssn", "en"),
             ("credit_card", "en"), ("address", "en"), ("person", "en"), ("email", "shared"),
             ("ip_address", "shared"), ("mac_address", "shared")]
    assert sorted(_core.builtin_faker_name(t, lang) for t, lang in pairs) == sorted(NAMES)


def test_unique_loop_skips_used_fakes_and_the_value_itself():
    first = _core.generate_unique_fake("fake_phone_reserved", "v", "phone", b"s", set())[0]
    second = _core.generate_unique_fake("fake_phone_reserved", "v", "phone", b"s", {first})[0]
    assert second != first
    assert second == ref.FAKERS["fake_phone_reserved"]("v", ref.RefRng(ref.seed_from_value("v#0", "phone", b"s")))[0]
    # A value equal to its own attempt-0 fake moves on to value#0.
    seed0 = ref.seed_from_value(first, "phone", b"s")
    own = ref.FAKERS["fake_phone_reserved"](first, ref.RefRng(seed0))[0]
    got = _core.generate_unique_fake("fake_phone_reserved", own, "phone", b"s", frozenset())[0]
    assert got == ref.generate_unique_fake("fake_phone_reserved", own, "phone", b"s", set())[0]


def test_ten_attempts_then_failure_naming_the_last_fake():
    every = set(_core.reserved_person_names_en())
    with pytest.raises(_core.UniqueFakeError) as info:
        _core.generate_unique_fake("fake_person_en_reserved", "Bob", "person", b"s", every)
    assert info.value.entity_type == "person"
    msg = str(info.value)
    assert re.fullmatch(r'Could not generate unique fake for person after 10 attempts '
                        r'\(last: Some\("[A-Za-z. ]+"\)\)', msg)
    with pytest.raises(_core.UniqueFakeError) as info:
        _core.generate_unique_fake("fake_age_noise", "no digits", "age", b"s", set())
    assert isinstance(info.value, ValueError)
    assert str(info.value) == ('Could not generate unique fake for age after 10 attempts '
                               '(last: Some("no digits"))')


def test_failure_message_escapes_quotes_backslashes_and_controls():
    value = 'say "hi"\\\n\t\x01\x7f é'
    with pytest.raises(ValueError) as info:
        _core.generate_unique_fake("fake_age_noise", value, "age", b"s", set())
    assert str(info.value).endswith(r'(last: Some("say \"hi\"\\\n\t\u{1}\u{7f} é"))')


@pytest.mark.parametrize("args, match", [
    (("fake_nope", "v", "t", b"s", set()), "unknown faker: fake_nope"),
    (("Fake_phone_reserved", "v", "t", b"s", set()), "unknown faker: Fake_phone_reserved"),
    ((" fake_phone_reserved", "v", "t", b"s", set()), "unknown faker:  fake_phone_reserved"),
    (("fake_credit_card_en_reserved_", "v", "t", b"s", set()), "unknown faker: fake_credit_card_en_reserved_"),
    (("", "v", "t", b"s", set()), "unknown faker: "),
])
def test_unknown_faker_name(args, match):
    with pytest.raises(ValueError) as info:
        _core.generate_unique_fake(*args)
    assert str(info.value) == match
    assert not isinstance(info.value, _core.UniqueFakeError)


@pytest.mark.parametrize("args, param", [
    ((1, "v", "t", b"s", set()), "faker_name"),
    (("fake_phone_reserved", None, "t", b"s", set()), "value"),
    (("fake_phone_reserved", "v", b"t", b"s", set()), "type_"),
    (("fake_phone_reserved", "v", "t", bytearray(b"s"), set()), "salt"),
    (("fake_phone_reserved", "v", "t", 1, set()), "salt"),
    (("fake_phone_reserved", "v", "t", "s", set()), "salt"),
    (("fake_phone_reserved", "v", "t", b"s", ["a"]), "used"),
    (("fake_phone_reserved", "v", "t", b"s", {"a": 1}), "used"),
    (("fake_phone_reserved", "v", "t", b"s", {1}), "used"),
])
def test_generate_unique_fake_argument_errors(args, param):
    with pytest.raises(TypeError, match=param):
        _core.generate_unique_fake(*args)


def test_generate_unique_fake_keywords_and_missing_arguments():
    got = _core.generate_unique_fake(faker_name="fake_mac_reserved", value="v", type_="t",
                                     salt=b"s", used=frozenset())
    assert got == ref.generate_unique_fake("fake_mac_reserved", "v", "t", b"s", set())
    with pytest.raises(TypeError, match="used"):
        _core.generate_unique_fake("fake_mac_reserved", "v", "t", b"s")


def test_deterministic_across_processes():
    import subprocess
    import sys

    code = ("from quelt_redact import _core;"
            "print(_core.generate_unique_fake('fake_address_reserved','x','address',b'q',set()),"
            "_core.type_seed_offset('phone'), _core.seed_from_value('a','b',b'c').hex())")
    outs = {subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           check=True).stdout for _ in range(2)}
    assert len(outs) == 1


@pytest.mark.parametrize("name", NAMES)
def test_huge_values_reach_the_fakers(name):
    value = "张" * 300_000 + "1990-01-05 " + "9" * 100_000
    args = (name, value, "t", b"s", set())
    assert native_or_message(*args) == ref_or_message(*args)
