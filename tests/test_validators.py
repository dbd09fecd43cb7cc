"""Checksum validators, seen through match_patterns: a refused value keeps
its match but comes back with confidence 0.3."""

import pytest

from quelt_redact import _core

WHOLE_TEXT = r"[\s\S]+"

CASES = [
    # (validator, value, passes)
    ("age", "30岁", True),
    ("age", "aged 149", True),
    ("age", "aged 0149", True),
    ("age", "150 years old", False),
    ("age", "no digits here", False),
    ("age", "aged ٣٠", False),  # the first number is made of Arabic-Indic digits
    ("age", "aged 99999999999999999999999", False),  # beyond 64 bits is too large
    ("cpf", "123.456.789-09", True),
    ("cpf", "123.456.789-08", False),
    ("cpf", "111.111.111-11", False),  # all digits equal, although the check digits fit
    ("cpf", "123.456.789-0", False),
    ("pan", "ABCPE1234F", True),
    ("pan", "abcPe1234f", True),
    ("pan", "ABCDE1234F", False),  # D is not a holder type
    ("pan", "abcpe1234f", False),
    ("pan", "ABCPE1234FF", False),
    ("ssn", "123-45-6789", True),
    ("ssn", "899-12-3456", True),
    ("ssn", "123 45 6789", True),
    ("ssn", "666-12-3456", False),
    ("ssn", "900-12-3456", False),
    ("ssn", "000-12-3456", False),
    ("ssn", "123-00-4567", False),
    ("ssn", "123-45-0000", False),
    ("ssn", "123.45.6789", False),
    ("cnpj", "11.222.333/0001-81", True),
    ("cnpj", "11.222.333/0001-80", False),
    ("cnpj", "11.111.111/1111-11", False),
    ("cnpj", "12.ABC.345/01DE-35", True),  # the alphanumeric form
    ("cnpj", "12ABC34501DE35", True),
    ("cnpj", "12.ABC.345/01DE-36", False),
    ("cnpj", "12.abc.345/01de-35", False),
    ("hkid", "Z000000(7)", True),
    ("hkid", "Z000004(X)", True),
    ("hkid", "A123456(9)", True),  # letters counted A = 1, as the reserved fakes are made
    ("hkid", "A123456(3)", True),  # letters counted A = 10, as cards are issued
    ("hkid", "A415868(A)", True),  # a remainder of 10 is written A
    ("hkid", "AB987654(2)", True),
    ("hkid", "A123456(4)", False),
    ("hkid", "A123456(A)", False),
    ("hkid", "Z００００００(7)", False),  # fullwidth digits
    ("hkid", " Z000000(7)", False),  # the layout is anchored
    ("hkid", "Z000000(7)\n", False),
    ("iban_mod97", "GB82 WEST 1234 5698 7654 32", True),
    ("iban_mod97", "gb82 west 1234 5698 7654 32", True),
    ("iban_mod97", "GB82 WEſT 1234 5698 7654 32", True),  # long s upper-cases to S
    ("iban_mod97", "XX82 WEST 1234 5698 7654 32", False),
    ("iban_mod97", "DE89 3704 0044 0532 0130 00", True),
    ("iban_mod97", "DE89 3704 0044 0532 0130 0", False),  # 21 characters
    ("iban_mod97", "GB83 WEST 1234 5698 7654 32", False),
    ("iban_mod97", "G", False),
    ("iban_mod97", "\u00e9", False),  # two bytes, one character: no country code
    ("iban_mod97", "\u017fE89 3704 0044 0532 0130 00", False),  # no country is "SE" with 22
    ("iban_mod97", "\u017fE45 5000 0000 0583 9825 7466", True),  # "SE" with 24
    # Registry countries the first country list lacked.
    *[("iban_mod97", v, True) for v in (
        "RU0204452560040702810412345678901", "NI45BAPR00000013000003558124",
        "BI4210000100010000332045181", "OM810180000001299123456",
        "YE15CBYE0001018861234567891234", "MN121234123456789123", "FK88SC123456789012",
        "SO211000001001000100141", "DJ2100010000000154000100186",
        "HN88CABF00000000000250005469")],
    ("iban_mod97", "RU0204452560040702810412345678902", False),
    ("twid", "A123456789", True),
    ("twid", "a123456789", False),
    ("twid", "A123456780", False),
    ("email", "john.smith@example.com", True),
    ("email", "a.b.c@example.com", True),
    ("email", "john..smith@example.com", False),
    ("email", ".john@example.com", False),
    ("email", "john.@example.com", False),
    ("email", "no at sign at all", True),
    ("email", "@example.com", True),
    ("aadhaar", "2345 6789 0123", True),
    ("aadhaar", "2345-6789-0123", True),
    ("aadhaar", "1234 5678 9012", False),  # first digit 1
    ("aadhaar", "2345 6789 012", False),
    ("de_phone", "+49 30 12345678", True),
    ("de_phone", "030 123456", False),  # 9 digits
    ("de_phone", "+49 3012 3456 7890 1234", False),  # 18 digits
    ("jp_phone", "03-1234-5678", True),
    ("jp_phone", "090-1234-5678", True),
    ("jp_phone", "03-123-456", False),
    ("de_tax_id", "12 345 678 901", True),
    ("de_tax_id", "01 345 678 901", False),
    ("de_tax_id", "12 345 678 90", False),
    ("gb11643_mod11", "999000196001010003", True),
    ("gb11643_mod11", "999000 19600101 0003", True),
    ("gb11643_mod11", "999000-19600101-0003", True),
    ("gb11643_mod11", "11010519491231002x", True),  # lower-case x passes after upper-casing
    ("gb11643_mod11", "11010519491231002X", True),
    ("gb11643_mod11", "999000196001010004", False),
    ("gb11643_mod11", "099000196001010000", False),  # check fits, but a leading 0
    ("gb11643_mod11", "99900019600101000", False),
    ("my_number", "123456789018", True),
    ("my_number", "1234 5678 9018", True),
    ("my_number", "123456789011", False),
    ("credit_code_mod31", "91100000000000000A", True),
    ("credit_code_mod31", "91100000000000000a", True),
    ("credit_code_mod31", "91100000000000000B", False),
    ("credit_code_mod31", "91100000000000000Z", False),
    ("credit_code_mod31", "9I100000000000000A", False),
    ("cn_bank_card", "6217000000000000", True),  # issuer prefix, fails Luhn
    ("cn_bank_card", "4111 1111 1111 1111", True),  # Luhn
    ("cn_bank_card", "6217010000000000", False),
    ("cn_bank_card", "621700000000000", False),  # 15 digits
    ("credit_card_luhn", "4111 1111 1111 1111", True),
    ("credit_card_luhn", "4111-1111-1111-1111", True),
    ("credit_card_luhn", "4111.1111.1111.1111", False),  # a dot is neither removed nor a digit
    ("credit_card_luhn", "378282246310005", False),  # Luhn-valid but 15 digits
    ("credit_card_luhn", "4111 1111 1111 1112", False),
]


def confidence(validator, text):
    (m,) = _core.match_patterns(text, [{"type": "t", "pattern": WHOLE_TEXT, "validator": validator}])
    assert m.text == text
    return m.confidence


@pytest.mark.parametrize(("validator", "value", "passes"), CASES)
def test_validator_decides_confidence(validator, value, passes):
    assert confidence(validator, value) == (1.0 if passes else 0.3)


@pytest.mark.parametrize("name", ["GB11643_MOD11", "Luhn", "luhn", "", "age "])
def test_unknown_names_leave_confidence_alone(name):
    assert confidence(name, "0000") == 1.0


@pytest.mark.parametrize("validator", sorted({v for v, _, _ in CASES}))
@pytest.mark.parametrize(
    "value", ["x", "\u00e9" * 20, "🙂" * 18, "\u0000" * 12, "-" * 40, "1" * 5000, "(1)@..@"]
)
def test_validators_answer_any_text(validator, value):
    assert confidence(validator, value) in (1.0, 0.3)
