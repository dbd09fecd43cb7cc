"""The package's default detection: table choice by evidence, supplementary
formats, strict checksums, token and precision rules, every occurrence of a
found value; and tables="builtin", which keeps the module's own tables."""

import random
import sys
import pathlib

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from stdnum import luhn, verhoeff
from stdnum.iso7064 import mod_11_10
from stdnum.de import idnr
from stdnum.gb import nhs
from stdnum.in_ import aadhaar

from quelt_redact import PatternMatch, Redactor, _core, _engine

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import corpus  # noqa: E402

DEFAULT = Redactor(salt=1)
BUILTIN = Redactor(salt=1, tables="builtin")
GOOGLE_KEY = "AIza" + "SyA1234567890abcdefghijklmnopqrstuv"


def covered(redactor, text, value):
    """The entity that covers all of value in text, or None."""
    start = text.index(value)
    end = start + len(value)
    for e in redactor.detect(text):
        if e.start <= start and end <= e.end:
            return e
    return None


FOUND = [
    # (text, value that one entity must cover, its type)
    ("Meu telefone é +55 61 9141-7776", "+55 61 9141-7776", "phone"),
    ("meu CPF é 061.183.743-92", "061.183.743-92", "cpf"),
    ("Aadhaar: 7178 1286 5708", "7178 1286 5708", "aadhaar"),
    ("Steuer-ID: 65 929 970 489", "65 929 970 489", "tax_id"),
    ("call 13812345678 tomorrow", "13812345678", "phone"),
    ("WhatsApp +86 138-1234-5678", "+86 138-1234-5678", "phone"),
    ('msisdn="15191417776"', "15191417776", "phone"),
    ("Server 10.1.2.3 is down", "10.1.2.3", "ip_address"),
    ("never 13812345678", "13812345678", "phone"),
    ("Cover 13812345678", "13812345678", "phone"),
    ("observer 10.1.2.3", "10.1.2.3", "ip_address"),
    ("HKID A123456(3)", "A123456(3)", "hk_id"),
    ("HKID A415868(A)", "A415868(A)", "hk_id"),
    ("IBAN BI42 1000 0100 0100 0033 2045 181", "BI42 1000 0100 0100 0033 2045 181", "iban"),
    ("IBAN RU0204452560040702810412345678901", "RU0204452560040702810412345678901", "iban"),
    ("CNPJ 12.ABC.345/01DE-35", "12.ABC.345/01DE-35", "cnpj"),
    ("Amex 3782 822463 10005", "3782 822463 10005", "credit_card"),
    ("Diners 30569309025904", "30569309025904", "credit_card"),
    ("Visa 4222222222222", "4222222222222", "credit_card"),
    ("card 4111111111111111110", "4111111111111111110", "credit_card"),
    ("+82 10-1234-5678", "+82 10-1234-5678", "phone"),
    ("+81 90-1234-5678", "+81 90-1234-5678", "phone"),
    ("電話 (03)2266-0697", "(03)2266-0697", "phone"),
    ("携帯 090 1234 5678", "090 1234 5678", "phone"),
    ("휴대폰 010 1234 5678", "010 1234 5678", "phone"),
    ("电话(0755)51672437", "(0755)51672437", "phone"),
    ("电话+86 571 1739014", "+86 571 1739014", "phone"),
    ("Telefon (030) 1948889", "(030) 1948889", "phone"),
    ("Telefon +49 (0)30 1234567", "+49 (0)30 1234567", "phone"),
    ("Telefon: 06636 80673", "06636 80673", "phone"),
    ("ring +44 (0)7233 742816", "+44 (0)7233 742816", "phone"),
    ("call (0191) 496 0336", "(0191) 496 0336", "phone"),
    ("call 01686382991", "01686382991", "phone"),
    ("call +91 604 797 2634", "+91 604 797 2634", "phone"),
    ("call 212-555-0188 x2233", "212-555-0188 x2233", "phone"),
    ("call (212) 555-0188 ext. 919", "(212) 555-0188 ext. 919", "phone"),
    ("주민번호 9001011234567", "9001011234567", "rrn"),
    ("주민번호 900101 1234567", "900101 1234567", "rrn"),
    ("nino ab123456c", "ab123456c", "nino"),
    ("pan abcpe1234f", "abcpe1234f", "pan"),
    ("postcode sw1a 1aa", "sw1a 1aa", "postcode"),
    ("身份证 a123456789", "a123456789", "tw_id"),
    ("Date of birth: 06/19/1990", "06/19/1990", "date_of_birth"),
    ("DOB: 19/06/1990", "19/06/1990", "date_of_birth"),
    ("Ich bin geboren am 08.03.1952", "08.03.1952", "date_of_birth"),
    ("Data de nascimento: 20/03/1970", "20/03/1970", "date_of_birth"),
    ("生年月日：1989年12月5日", "1989年12月5日", "date_of_birth"),
    ("생년월일: 1997년 8월 13일", "1997년 8월 13일", "date_of_birth"),
    ("key sk_live_4eC39HqLyjWDarjtT1zdp7dc", "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "stripe_api_key"),
    ("token xoxb-123456789012-1234567890123-AbCdEfGhIjKl", "xoxb-123456789012-1234567890123-AbCdEfGhIjKl",
     "slack_token"),
    (f"key={GOOGLE_KEY}&x=1", GOOGLE_KEY, "google_api_key"),
    ("aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
     "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "aws_secret_key"),
    ("password: hunter2!", "hunter2!", "password"),
    ('PASSWORD="correct horse"', "correct horse", "password"),
    ("密码：abc12345", "abc12345", "password"),
    ("postgres://admin:S3cret@db.corp.cn/x", "S3cret", "password"),
    ("ssn 123456789", "123456789", "ssn"),
    ("SSN 123-45-6789", "123-45-6789", "ssn"),
]


@pytest.mark.parametrize(("text", "value", "type_"), FOUND)
def test_found(text, value, type_):
    e = covered(DEFAULT, text, value)
    assert e is not None, DEFAULT.detect(text)
    if type_ is not None:
        assert e.type == type_
    redacted = DEFAULT.redact(text)
    assert value not in redacted.text
    assert redacted.restore(redacted.text) == text


NEAR_MISSES = [
    # (text, a value that no entity may touch): looks like data, is not
    ("id 123401234567890", "1234012345"),  # a phone inside a longer number
    ("sha=f54f65a9ea5f1586319395bbbfbe22", "1586319395"),  # digits inside a hash
    ("app.8057108993.js", "8057108993"),  # digits inside a file name
    ("number 123456789", "123456789"),  # nine bare digits without an SSN label
    ("id 234123412346", "234123412346"),  # twelve digits failing the Verhoeff check
    ("Aadhaar: 2345 6789 0123", "2345 6789 0123"),  # the same, formatted
    ("Steuer-ID: 12 345 678 901", "12 345 678 901"),  # fails the tax ID's check digit
    ("deploy build 2.1.136.6 done", "2.1.136.6"),  # a build number, not an IP
    ("firmware 10.2.0.1", "10.2.0.1"),
    ("heap=5885937777 version 1.19.42", "5885937777"),  # a machine counter
    ("job=589902705923 attempt=2", "589902705923"),
    ("/api/v2/orders/4869411111 status=500", "4869411111"),
    ("[1772352012] deploy", "1772352012"),
    ("uptime_s=870589\n2026-03-01T08:00:08Z", "870589\n2026"),  # two numbers on two lines
    ("the diagnostic information", "agnostic"),  # a word inside a longer word
    ("Generally it works", "rally"),
    ("I think I am sick", "I"),  # first-person words are not personal data by default
    ("我觉得我病了", "我"),
    ("关于密码资料的说明", "资料"),  # the word for password in prose, no value after it
    ("call 1766598000 now", "1766598000"),  # no area code starts with 1
    ("4111 1111 1111 1112", "4111 1111 1111 1112"),  # fails Luhn
    ("order 3782822463100050", "3782822463100050"),  # Amex prefix at a length Amex does not issue
    ("HKID A123456(4)", "A123456(4)"),  # wrong check character by both rules
]


@pytest.mark.parametrize(("text", "value"), NEAR_MISSES)
def test_near_miss(text, value):
    start = text.index(value)
    end = start + len(value)
    touching = [e for e in DEFAULT.detect(text) if e.start < end and start < e.end]
    assert touching == []


@pytest.mark.parametrize(
    "text",
    [
        "card 4111 1111 1111 1111 / 4111 1111 1111 1111",
        "护照号E12345678，E12345678",
        "DOB: 06/19/1990. Born 06/19/1990, yes, 06/19/1990",
        "SSN 123-45-6789; again 123-45-6789",
    ],
)
def test_every_occurrence_of_a_found_value_is_replaced(text):
    result = DEFAULT.redact(text)
    for e in result.entities:
        assert e.text not in result.text
    assert result.restore(result.text) == text


@pytest.mark.parametrize("filler", [".", "中", "é", "😀"])
def test_the_label_window_counts_characters_of_any_length(filler):
    # A label 32 characters before the digits still counts; one character further it does not.
    near = "ssn" + filler * 28 + " 123456789"
    far = "ssn" + filler * 29 + " 123456789"
    assert [(e.type, e.text) for e in DEFAULT.detect(near)] == [("ssn", "123456789")]
    assert DEFAULT.detect(far) == []


def test_a_repeated_value_inside_a_longer_token_stays():
    text = "SSN 123-45-6789 and ref X123-45-67890"
    spans = [(e.start, e.end) for e in DEFAULT.detect(text)]
    assert spans == [(4, 15)]


@given(
    st.lists(st.sampled_from(["4111 1111 1111 1111", "E12345678", "ab", "x", " ", "1", "Z"]), max_size=12),
    st.data(),
)
@settings(max_examples=150, deadline=None)
def test_repeat_values_keeps_the_given_entities_and_adds_disjoint_copies(pieces, data):
    text = "".join(pieces)
    spans = []
    pos = 0
    for p in pieces:
        if len(p) >= 4 and data.draw(st.booleans()):
            spans.append(PatternMatch(p, "t", pos, pos + len(p)))
        pos += len(p)
    out = _engine.repeat_values(text, spans)
    assert [m for m in out if m in spans] == spans
    added = [m for m in out if m not in spans]
    for m in added:
        assert text[m.start : m.end] == m.text and m.text in {s.text for s in spans}
    ordered = sorted(out, key=lambda m: m.start)
    assert all(a.end <= b.start for a, b in zip(ordered, ordered[1:]))


def _random_digits(rng, n, lead="0123456789"):
    return rng.choice(lead) + "".join(rng.choice("0123456789") for _ in range(n - 1))


def _valid_tax_id(rng):
    # One digit twice among the first ten, the others once; ISO 7064 check digit.
    digits = rng.sample("0123456789", 9)
    digits.insert(rng.randrange(1, 10), rng.choice(digits))
    if digits[0] == "0":
        digits[0], digits[1] = digits[1], digits[0]
    body = "".join(digits)
    return body + mod_11_10.calc_check_digit(body)


@pytest.mark.parametrize(
    ("label", "length", "oracle", "make_valid", "languages", "type_"),
    [
        ("Aadhaar", 12, aadhaar.is_valid,
         lambda rng: (b := _random_digits(rng, 11, "23456789")) + verhoeff.calc_check_digit(b), ["in"], "aadhaar"),
        ("Steuer-ID", 11, idnr.is_valid, _valid_tax_id, ["de"], "tax_id"),
        ("NHS number", 10, nhs.is_valid, None, ["uk"], "nhs_number"),
    ],
)
def test_strict_checks_agree_with_python_stdnum(label, length, oracle, make_valid, languages, type_):
    rng = random.Random(length)
    redactor = Redactor(salt=1, languages=languages)
    # No leading 0: such numbers are also national phone numbers, and a phone may claim them.
    values = [_random_digits(rng, length, "123456789") for _ in range(600)]
    if make_valid is not None:
        values += [make_valid(rng) for _ in range(40)]
    assert sum(map(oracle, values)) >= 30  # both kinds are tested
    for v in values:
        text = f"{label}: {v}"
        # A valid value is always replaced; this type claims only valid ones (another type,
        # a payment card with the same digits, may claim an invalid one).
        e = covered(redactor, text, v)
        if oracle(v):
            assert e is not None, v
        else:
            assert e is None or e.type != type_, v


def test_cards_of_every_issued_length_agree_with_luhn():
    rng = random.Random(5)
    prefixes = {"4": (13, 16, 19), "51": (16,), "2221": (16,), "34": (15,), "37": (15,), "36": (14,),
                "3528": (16, 19), "6011": (16, 19), "62": (16, 19), "50": (12, 19)}
    for prefix, lengths in prefixes.items():
        for n in lengths:
            for _ in range(20):
                body = prefix + _random_digits(rng, n - len(prefix) - 1)
                v = body + luhn.calc_check_digit(body)
                e = covered(DEFAULT, f"card {v}", v)
                assert e is not None and e.type == "credit_card", v
                wrong = body + str((int(v[-1]) + 1) % 10)
                e = covered(DEFAULT, f"card {wrong}", wrong)
                assert e is None or e.type != "credit_card", wrong


@pytest.mark.parametrize(
    ("text", "tables"),
    [
        ("Meu telefone é 61 9141-7776", ["en", "uk", "in", "br"]),
        ("Rufen Sie mich unter 030 1948889 an", ["en", "de", "uk", "in"]),
        ("call me", ["en", "uk", "in"]),
        ("我的手机号是13812345678", ["ja", "zh"]),  # ideographs alone may be Japanese
        ("電話番号は090-1234-5678です", ["ja"]),
        ("제 전화번호는 010-1234-5678", ["ko"]),
        ("+81 90-1234-5678", ["ja", "zh"]),
        ("+82 10-1234-5678 call", ["ko", "en", "uk", "in"]),
        ("12345", ["zh"]),
        # Words are runs of letters, digits and '-', without trailing '-', in any case.
        ("STEUER-IDENTIFIKATIONSNUMMER: 12", ["en", "de", "uk", "in"]),
        ("the Steuer-ID-- 12", ["en", "de", "uk", "in"]),
        ("x-und y", ["en", "uk", "in"]),
        ("undo paragraph", ["en", "uk", "in"]),
        ("Telefone/CPF, com", ["en", "uk", "in", "br"]),
        ("steuer em", ["en", "de", "uk", "in", "br"]),
        # Labels of domains and addresses are not words of the text.
        ("mail bob@example.com or see www.example.com", ["en", "uk", "in"]),
        ("write to com@corp.de or para@x.io", ["en", "uk", "in", "br"]),
        ("x.com, com x", ["en", "uk", "in", "br"]),
        ("a@die.und", ["en", "uk", "in"]),
        # Letters and country codes, also as the text's last characters.
        ("Gruss aus Koln, Tschuss", ["en", "uk", "in"]),
        ("Grüße", ["en", "de", "uk", "in"]),
        ("STRAßE", ["en", "de", "uk", "in"]),
        ("call +49", ["en", "de", "uk", "in"]),
        ("call +4", ["en", "uk", "in"]),
        ("call +", ["en", "uk", "in"]),
        ("São Paulo", ["en", "uk", "in", "br"]),
        ("call +55 11 and +49 30", ["en", "de", "uk", "in", "br"]),
        ("call ++81", ["ja", "en", "uk", "in"]),
        ("naïve façade", ["en", "uk", "in", "br"]),
    ],
)
def test_tables_are_chosen_by_evidence(text, tables):
    assert _engine.choose_tables(text) == tables
    assert DEFAULT.languages_of(text) == tuple(tables)


def test_one_redactor_keeps_each_choice_of_tables_apart():
    # The tables built for one choice of languages are found again for it, never for another.
    texts = ["call 939-598-6987 or a@b.com", "我的手机是18592449154", "Steuer-ID: 12 345 678 901 und",
             "電話番号は090-1234-5678です", "+82 10-1234-5678 call", "Meu CPF é 123.456.789-09", "12345"]
    shared = Redactor(salt=1)
    for text in texts + texts[::-1]:
        alone = Redactor(salt=1).redact(text)
        got = shared.redact(text)
        assert (got.text, got.languages, list(got.entities)) == (alone.text, alone.languages, list(alone.entities))


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(["a", "b", "c", " ", "1", "+81", "+82", "\u4e00", "\u9fff", "\u4dff", "\ua000",
                                 "\u3042", "\ud55c", "\u00e9", "\U00020000", "\uff11"]), max_size=12).map("".join))
def test_script_tables_follow_the_scripts_found(text):
    # The CJK part of the choice, written from detect_languages and the characters themselves.
    script = _core.detect_languages(text)
    ja = "ja" in script or "+81" in text
    ko = "ko" in script or "+82" in text
    zh = "zh" in script
    expected = ["ja"] * ja + ["ko"] * ko + ["zh"] * zh
    if zh and not ja and any("\u4e00" <= c <= "\u9fff" for c in text):
        expected.insert(0, "ja")
    assert [t for t in _engine.choose_tables(text) if t in ("ja", "ko", "zh")] == expected


@pytest.mark.parametrize(
    ("text", "languages", "value", "type_"),
    [
        # The module's tables as written: first-person words, unchecked Aadhaar and
        # Steuer-ID numbers, English text read by the English table alone.
        ("I think I am sick", None, "I", "self_reference"),
        ("Aadhaar: 2345 6789 0123", ["in"], "2345 6789 0123", "aadhaar"),
        ("Steuer-ID: 12 345 678 901", ["de"], "12 345 678 901", "tax_id"),
        ("number 123456789", None, "123456789", "ssn"),
    ],
)
def test_builtin_tables_keep_the_written_behaviour(text, languages, value, type_):
    r = Redactor(salt=1, tables="builtin", languages=languages)
    e = covered(r, text, value)
    assert e is not None and e.type == type_
    assert covered(Redactor(salt=1, languages=languages), text, value) is None


def test_builtin_tables_choose_languages_by_script():
    assert BUILTIN.languages_of("Meu telefone é +55 61 9141-7776") == ("en",)
    assert covered(BUILTIN, "Meu telefone é +55 61 9141-7776", "+55 61 9141-7776") is None


def test_self_reference_is_opt_in():
    text = "I think my mom is sick"
    assert DEFAULT.detect(text) == []
    assert {e.text for e in Redactor(salt=1, self_reference=True).detect(text)} == {"I", "my mom"}
    text = "I think I am sick"
    # Naming a strategy for the type asks for it too.
    kept = Redactor(salt=1, strategies={"self_reference": "keep"}).redact(text)
    assert kept.text == text and {e.type for e in kept.entities} == {"self_reference"}


def test_bad_table_and_self_reference_options():
    with pytest.raises(ValueError, match="tables must be one of"):
        Redactor(tables="all")
    with pytest.raises(TypeError, match="self_reference"):
        Redactor(self_reference="yes")


def test_detection_tables_extend_the_builtin_ones():
    from quelt_redact import _core

    builtin = _core.builtin_patterns("en")
    product = _engine.detection_table("en")
    # The North American phone record is replaced by a stricter one; the rest stay in order.
    assert product[: len(builtin) - 1] == builtin[1:]
    assert {r["type"] for r in product[len(builtin) - 1 :]} >= {"phone", "date_of_birth"}
    assert _engine.detection_table("fr") == []
    in_table = {r["type"]: r.get("validator") for r in _engine.detection_table("in")}
    assert in_table["aadhaar"] == "aadhaar_verhoeff"


@pytest.fixture(scope="module")
def samples():
    return corpus.samples(per_cell=60)


# How values also stand in messages: in brackets, quotes, lists, before a comma.
WRAPPINGS = ["{v}", "({v})", '"{v}"', "{v},", "<{v}>", "- {v}\n", "[{v}]", "'{v}'"]


def test_recall_per_type_and_locale(samples):
    misses = {}
    totals = {}
    for i, s in enumerate(samples):
        key = (s.type, s.locale)
        totals[key] = totals.get(key, 0) + 1
        wrapping = WRAPPINGS[i % len(WRAPPINGS)]
        text = s.text[: s.start] + wrapping.replace("{v}", s.value) + s.text[s.end :]
        if covered(DEFAULT, text, s.value) is None:
            misses.setdefault(key, []).append(text)
    low = {k: v[:3] for k, v in misses.items() if 1 - len(v) / totals[k] < 0.97}
    assert low == {}


@pytest.mark.parametrize("name", ["logs", "source"])
def test_false_positives_per_mb(name):
    text = corpus.server_logs() if name == "logs" else corpus.source_code()
    lines = text.splitlines(keepends=True)
    found = []
    for i in range(0, len(lines), 20):
        found += DEFAULT.detect("".join(lines[i : i + 20]))
    per_mb = len(found) / (len(text.encode()) / 1e6)
    assert per_mb <= 100, [e.text for e in found[:10]]


NEW_FORMS = [
    "+44 (0)7233 742816", "4222222222222", "3782 822463 10005", "A415868(A)", "12.ABC.345/01DE-35",
    "Date of birth: 06/19/1990", "password: hunter2!", "postgres://admin:S3cret@db.corp.cn/x",
    "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "Aadhaar: 7178 1286 5708", "Steuer-ID: 65 929 970 489",
    "9001011234567", "call 13812345678", "job=589902705923", "build 2.1.136.6", "我", "I",
    " ", "\n", ",", "x", "1", "é", "电话",
]


@settings(max_examples=150, deadline=None)
@given(st.lists(st.sampled_from(NEW_FORMS), max_size=8))
def test_redact_and_restore_round_trip_with_the_new_formats(pieces):
    text = "".join(pieces)
    result = DEFAULT.redact(text)
    assert result.restore(result.text) == text
    for e in result.entities:
        assert text[e.start : e.end] == e.text
