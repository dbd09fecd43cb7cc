"""The built-in pattern tables: their shape, their documented matches when run
through match_patterns, the credential records, and their behaviour on hostile text."""

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from quelt_redact import _core

KEYS = ["shared", "zh", "en", "ja", "ko", "de", "uk", "in", "br"]
SIZES = {"shared": 16, "zh": 38, "en": 17, "ja": 3, "ko": 3, "de": 2, "uk": 4, "in": 3, "br": 3}
VALIDATORS = {
    "age", "cpf", "pan", "ssn", "cnpj", "hkid", "iban_mod97", "twid", "email", "aadhaar",
    "de_phone", "jp_phone", "de_tax_id", "gb11643_mod11", "my_number", "credit_code_mod31",
    "cn_bank_card", "credit_card_luhn",
}
KEY_ORDER = ["type", "label", "pattern", "description", "check_context", "group", "validator"]


def run(tables, text):
    if isinstance(tables, str):
        tables = [tables]
    patterns = [p for t in tables for p in _core.builtin_patterns(t)]
    return _core.match_patterns(text, patterns)


def found(tables, text, types):
    return [(m.type, m.text, m.start, m.end) for m in run(tables, text) if m.type in types]


# ---- shape of the tables ----


@pytest.mark.parametrize("key", KEYS)
def test_table_sizes(key):
    assert len(_core.builtin_patterns(key)) == SIZES[key]


@pytest.mark.parametrize("key", ["fr", "ZH", "Zh", "", " zh", "zh ", "shared\0"])
def test_unknown_keys_give_empty_lists(key):
    assert _core.builtin_patterns(key) == []


@pytest.mark.parametrize("key", KEYS)
def test_dictionary_keys_order_and_presence(key):
    for d in _core.builtin_patterns(key):
        keys = list(d)
        assert keys[:4] == KEY_ORDER[:4]
        assert keys == [k for k in KEY_ORDER if k in d]
        assert all(isinstance(d[k], str) for k in keys if k != "check_context")
        assert d.get("check_context", True) is True


def test_first_chinese_record_and_a_bare_record():
    zh = _core.builtin_patterns("zh")
    assert list(zh[0]) == ["type", "label", "pattern", "description", "check_context"]
    assert zh[0]["type"] == "phone" and zh[0]["label"] == "[手机号已脱敏]"
    assert list(zh[1]) == ["type", "label", "pattern", "description"]


def test_tables_use_exactly_the_registered_validators():
    used = {d["validator"] for k in KEYS for d in _core.builtin_patterns(k) if "validator" in d}
    assert used == VALIDATORS


def test_results_are_fresh_objects():
    first = _core.builtin_patterns("zh")
    first[0]["pattern"] = "changed"
    first[0]["extra"] = 1
    first.append({})
    second = _core.builtin_patterns("zh")
    assert len(second) == 38 and "extra" not in second[0]
    assert second[0]["pattern"] != "changed"
    assert second == _core.builtin_patterns("zh") and second is not _core.builtin_patterns("zh")


@pytest.mark.parametrize("bad", [None, b"zh", 1, ["zh"]])
def test_lang_must_be_str(bad):
    with pytest.raises(TypeError, match="lang"):
        _core.builtin_patterns(bad)


def test_lang_by_keyword_and_arity():
    assert len(_core.builtin_patterns(lang="de")) == 2
    with pytest.raises(TypeError):
        _core.builtin_patterns()
    with pytest.raises(TypeError):
        _core.builtin_patterns("zh", "en")


@pytest.mark.parametrize("key", KEYS)
def test_every_table_compiles_and_runs(key):
    assert isinstance(run(key, "sample text 样本 123"), list)


# ---- documented matches, each table run whole through match_patterns ----

DOCUMENTED = [
    # (table, text, types looked at, the matches of those types, in result order)
    ("zh", "+86 139 0000 1111", {"phone"}, [("phone", "139 0000 1111", 4, 17)]),
    ("zh", "+8613900001111", {"phone"}, [("phone", "+8613900001111", 0, 14)]),
    ("zh", "13900001111", {"phone"}, [("phone", "13900001111", 0, 11)]),
    ("zh", "版本13900001111", {"phone"}, []),
    ("zh", "13900001111+5", {"phone"}, []),
    ("zh", "我们的", {"self_reference"}, [("self_reference", "我们的", 0, 3)]),
    ("zh", "我妈妈说", {"self_reference"},
     [("self_reference", "我妈妈", 0, 3), ("self_reference", "我", 0, 1)]),
    ("zh", "护照号码：E12345678", {"passport"}, [("passport", "E12345678", 5, 14)]),
    ("zh", "确诊为肺炎", {"medical"}, [("medical", "为肺炎", 2, 5)]),
    ("zh", "他是回族", {"ethnicity"}, [("ethnicity", "回族", 2, 4)]),
    ("zh", "民族：汉族", {"ethnicity"}, [("ethnicity", "民族：汉族", 0, 5)]),
    ("zh", "住在北京市朝阳区建国路88号", {"address"},
     [("address", "北京市朝阳区建国路88号", 2, 14), ("address", "朝阳区建国路88号", 5, 14)]),
    ("shared", "ip 192.168.1.1 and version 1.2.3.4", {"ip_address"},
     [("ip_address", "192.168.1.1", 3, 14)]),
    ("shared", "IMEI: 490154203237518", {"imei"}, [("imei", "490154203237518", 6, 21)]),
    ("shared", "30岁", {"age"}, [("age", "30岁", 0, 3)]),
    ("shared", "see https://example.com/cb?token=abc123&next=home", {"url_token"},
     [("url_token", "https://example.com/cb?token=abc123", 4, 39)]),
    ("en", "My mother and I", {"self_reference"},
     [("self_reference", "My mother", 0, 9), ("self_reference", "I", 14, 15)]),
    ("en", "my mom", {"self_reference"},
     [("self_reference", "my mom", 0, 6), ("self_reference", "my", 0, 2)]),
    ("en", "diagnosed with type 2 diabetes today", {"medical"},
     [("medical", "type 2 diabetes today", 15, 36), ("medical", "diabetes", 22, 30)]),
    ("ja", "090-1234-5678", {"phone"},
     [("phone", "090-1234-5678", 0, 13), ("phone", "090-1234-5678", 0, 13)]),
    ("ko", "900101-1234567", {"rrn"}, [("rrn", "900101-1234567", 0, 14)]),
]


@pytest.mark.parametrize(("table", "text", "types", "expected"), DOCUMENTED)
def test_documented_matches(table, text, types, expected):
    assert found(table, text, types) == expected


@pytest.mark.parametrize(
    ("table", "text", "type_", "confidence"),
    [
        ("zh", "身份证 999000196001010003", "id_number", 1.0),
        ("zh", "身份证 999000196001010004", "id_number", 0.3),
        ("zh", "Z000000(7)", "hk_id", 1.0),
        ("zh", "A123456(3)", "hk_id", 1.0),
        ("zh", "A123456(4)", "hk_id", 0.3),
        ("zh", "A123456789", "tw_id", 1.0),
        ("zh", "卡号 6217000000000000", "bank_card", 1.0),
        ("zh", "卡号 6217010000000000", "bank_card", 0.3),
        ("zh", "代码 91100000000000000A", "credit_code", 1.0),
        ("shared", "GB82 WEST 1234 5698 7654 32", "iban", 1.0),
        ("shared", "GB83 WEST 1234 5698 7654 32", "iban", 0.3),
        ("shared", "年龄：200", "age", 0.3),
        ("en", "card 4111 1111 1111 1112", "credit_card", 0.3),
        ("en", "SSN 666-12-3456", "ssn", 0.3),
    ],
)
def test_validators_take_effect_in_the_tables(table, text, type_, confidence):
    ms = [m for m in run(table, text) if m.type == type_]
    assert ms and ms[0].confidence == confidence


@pytest.mark.parametrize(
    ("table", "type_", "value", "before", "after"),
    [
        ("zh", "phone", "13900001111", "订单号 ", ""),
        ("zh", "bank_card", "6222020000000000000", "version ", ""),
        ("zh", "eep", "C12345678", "", " * 3"),
        ("zh", "housing_fund", "12345678", "", "+1"),
        ("shared", "ip_address", "10.1.2.3", "ver ", ""),
        ("en", "ssn", "123-45-6789", "Order # ", ""),
        ("en", "credit_card", "4111 1111 1111 1111", "", " - 2"),
        ("br", "phone", "(11) 98765-4321", "SKU ", ""),
    ],
)
def test_context_checked_records_drop_version_and_arithmetic_numbers(table, type_, value, before, after):
    trigger = {"eep": "港澳通行证：", "housing_fund": "公积金账号："}.get(type_, "")
    plain = [m.text for m in run(table, f"{trigger}{value}") if m.type == type_]
    assert plain == [value]
    assert [m for m in run(table, f"{before}{trigger}{value}{after}") if m.type == type_] == []


# ---- credentials ----

BODY = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8S9t0"


@pytest.mark.parametrize(
    ("text", "type_", "value"),
    [
        (f"key=sk-{BODY} end", "openai_api_key", f"sk-{BODY}"),
        (f"key=sk-proj-{BODY}_x-y", "openai_api_key", f"sk-proj-{BODY}_x-y"),
        (f"key=sk-ant-api03-{BODY}", "anthropic_api_key", f"sk-ant-api03-{BODY}"),
        ("id AKIAIOSFODNN7EXAMPLE.", "aws_access_key", "AKIAIOSFODNN7EXAMPLE"),
        (f"ghp_{BODY[:36]}", "github_token", f"ghp_{BODY[:36]}"),
        (f"gho_{BODY}", "github_token", f"gho_{BODY}"),
        (f"ghu_{BODY[:36]}", "github_token", f"ghu_{BODY[:36]}"),
        (f"ghs_{BODY[:36]}", "github_token", f"ghs_{BODY[:36]}"),
        (f"ghr_{BODY[:36]}", "github_token", f"ghr_{BODY[:36]}"),
        ("github_pat_11ABCDEFG0123456789_abcdefghij", "github_token",
         "github_pat_11ABCDEFG0123456789_abcdefghij"),
        ("Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl rest", "jwt",
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"),
        ("-----BEGIN RSA PRIVATE KEY-----\nMIIE\nabc\n-----END RSA PRIVATE KEY-----\n",
         "ssh_private_key", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\nabc\n-----END RSA PRIVATE KEY-----"),
        ("-----BEGIN PRIVATE KEY-----x-----END EC PRIVATE KEY-----", "ssh_private_key",
         "-----BEGIN PRIVATE KEY-----x-----END EC PRIVATE KEY-----"),
        ("-----BEGIN OPENSSH PRIVATE KEY-----b3Bl-----END OPENSSH PRIVATE KEY-----",
         "ssh_private_key", "-----BEGIN OPENSSH PRIVATE KEY-----b3Bl-----END OPENSSH PRIVATE KEY-----"),
    ],
)
def test_credentials_found(text, type_, value):
    assert [m.text for m in run("shared", text) if m.type == type_] == [value]


@pytest.mark.parametrize(
    ("text", "type_"),
    [
        (f"sk-ant-api03-{BODY}", "openai_api_key"),  # an Anthropic key is never an OpenAI key
        (f"sk-{BODY[:31]}", "openai_api_key"),  # 31 characters are too few
        (f"sk-ant-{BODY[:31]}", "anthropic_api_key"),
        ("XAKIAIOSFODNN7EXAMPLE", "aws_access_key"),
        ("AKIAIOSFODNN7EXAMPLE1", "aws_access_key"),
        ("AKIAiosfodnn7example", "aws_access_key"),
        (f"ghx_{BODY}", "github_token"),
        (f"ghp_{BODY[:35]}", "github_token"),
        ("github_pat_0123456789abcdefghij", "github_token"),  # 20 characters after the prefix
        ("abc.eyJzdWIiOiIxIn0.sig", "jwt"),
        ("-----BEGIN PUBLIC KEY-----abc-----END PUBLIC KEY-----", "ssh_private_key"),
        ("-----BEGIN PRIVATE KEY----------END PRIVATE KEY-----", "ssh_private_key"),  # empty body
        ("-----BEGIN PRIVATE KEY-----" + "x" * 10001 + "-----END PRIVATE KEY-----",
         "ssh_private_key"),
    ],
)
def test_credentials_not_found(text, type_):
    assert [m for m in run("shared", text) if m.type == type_] == []


# ---- the standalone English medical record ----

# The record as first written; the table's form must find exactly the same matches.
DOCUMENTED_EN_MEDICAL = (
    r"(?i:HIV\s*(?:positive|negative)|(?:\w+\s+)?(?:surgery|transplant|chemotherapy|radiation therapy)"
    r"|(?:diabetes|cancer|tumor|leukemia|hypertension|depression|schizophrenia|epilepsy|tuberculosis"
    r"|hepatitis|alzheimer|parkinson|asthma|arthritis))"
)
TOKENS = ["surgery", "Surgery", "cancer", "cancers", "s", "x1", "heart", " ", "  ", "\n", "HIV",
          "positive", "é", "中", "_", ".", "transplant", "radiation therapy", "tumor"]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(TOKENS), max_size=14))
@example(["HIV", " ", "positive", "x1", " ", "surgery"])  # the search resumes inside a word
def test_en_medical_record_matches_like_its_documented_form(tokens):
    text = "".join(tokens)
    record = _core.builtin_patterns("en")[7]
    got = _core.match_patterns(text, [{"type": "medical", "pattern": record["pattern"]}])
    want = _core.match_patterns(text, [{"type": "medical", "pattern": DOCUMENTED_EN_MEDICAL}])
    assert [(m.start, m.end) for m in got] == [(m.start, m.end) for m in want]


# ---- realistic texts, the way the package chains the calls ----

SAMPLES = {
    "zh": ("我叫张三，手机号13812345678，身份证号11010519491231002X，住在北京市朝阳区建国路88号，"
           "邮箱zhangsan@example.com，QQ：123456789，银行卡6222020000000000000。",
           [("phone", "13812345678"), ("id_number", "11010519491231002X"),
            ("address", "北京市朝阳区建国路88号"), ("email", "zhangsan@example.com"),
            ("qq", "123456789"), ("bank_card", "6222020000000000000"), ("self_reference", "我")]),
    "en": ("Hi, my name is John. Call me at (555) 123-4567 or email john.smith@example.com. "
           "My SSN is 123-45-6789 and my card is 4111 1111 1111 1111. I live at 42 Main Street, "
           "Apt 5. DOB: 04/12/1985.",
           [("phone", "(555) 123-4567"), ("email", "john.smith@example.com"),
            ("ssn", "123-45-6789"), ("credit_card", "4111 1111 1111 1111"),
            ("address", "42 Main Street, Apt 5"), ("date_of_birth", "04/12/1985"),
            ("self_reference", "I")]),
    "ja": ("田中です。電話番号は090-1234-5678、マイナンバーは1234 5678 9018です。メールはtanaka@example.jp。",
           [("phone", "090-1234-5678"), ("my_number", "1234 5678 9018"),
            ("email", "tanaka@example.jp")]),
    "ko": ("김민수입니다. 전화번호는 010-1234-5678이고 주민등록번호는 900101-1234567입니다.",
           [("phone", "010-1234-5678"), ("rrn", "900101-1234567")]),
    "de": ("Meine Steuer-ID ist 12 345 678 901 und meine Telefonnummer +49 30 12345678. "
           "IBAN DE89 3704 0044 0532 0130 00.",
           [("tax_id", "12 345 678 901"), ("phone", "+49 30 12345678"),
            ("iban", "DE89 3704 0044 0532 0130 00")]),
    "uk": ("My postcode is SW1A 1AA and my National Insurance number is AB 12 34 56 C. "
           "Call 020 7946 0958. NHS number 943 476 5919.",
           [("postcode", "SW1A 1AA"), ("nino", "AB 12 34 56 C"), ("phone", "020 7946 0958"),
            ("nhs_number", "943 476 5919")]),
    "in": ("My Aadhaar is 2345 6789 0123, PAN ABCPE1234F, mobile +91 98765 43210.",
           [("aadhaar", "2345 6789 0123"), ("pan", "ABCPE1234F"), ("phone", "+91 98765 43210")]),
    "br": ("Meu CPF é 123.456.789-09, o CNPJ da empresa é 11.222.333/0001-81 e meu telefone é "
           "(11) 98765-4321.",
           [("cpf", "123.456.789-09"), ("cnpj", "11.222.333/0001-81"),
            ("phone", "(11) 98765-4321")]),
}


@pytest.mark.parametrize("lang", list(SAMPLES))
def test_realistic_text_is_found_after_merging(lang):
    text, expected = SAMPLES[lang]
    merged = _core.merge_entities(run(["shared", lang], text))
    got = {(m.type, m.text): m for m in merged}
    for key in expected:
        assert key in got, key
        m = got[key]
        assert text[m.start:m.end] == m.text and m.confidence == 1.0
    assert all(a.end <= b.start for a, b in zip(merged, merged[1:]))


# ---- hostile text: every table ends (the step budget stops runaway searches) ----

HOSTILE = {
    "digit run": "1" * 300_000,
    "spaced digits": "1 " * 150_000,
    "CJK run": "中" * 1_000_000,
    "address-like CJK": "北京市朝阳区" * 50_000,
    "Chinese triggers": "护照号码：住在确诊判刑工作单位" * 20_000,
    "English triggers": "diagnosed with my voted convicted " * 10_000,
    "unclosed keys": "-----BEGIN PRIVATE KEY-----" * 10_000 + "sk-" * 10_000 + "eyJ" * 10_000 + ".",
    "10 MB of a": "a" * 10_000_000,
    "10 MB of 1": "1" * 10_000_000,
    "10 MB of spaces": " " * 10_000_000,
}


@pytest.mark.parametrize("name", list(HOSTILE))
def test_hostile_texts_end_without_crashing(name):
    text = HOSTILE[name]
    for key in KEYS:
        for m in run(key, text):
            assert 0 <= m.start <= m.end <= len(text)
