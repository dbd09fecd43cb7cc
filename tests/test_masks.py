"""Masks and label collision resolution."""

import pytest

from quelt_redact import _core

CIRCLED = [chr(c) for c in range(0x2460, 0x2474)]


@pytest.mark.parametrize(
    "value, type_, prefix, suffix, expected",
    [
        ("12345678901", "phone", 0, 0, "123****8901"),
        ("12345678901", "phone", 2, 0, "12*****8901"),
        ("12345678901", "phone", 0, 2, "123******01"),
        ("1234567890123456789", "bank_card", 0, 0, "123456*********6789"),
        ("1234567890123456789", "credit_card", 0, 0, "123456*********6789"),
        ("123456789012345678", "id_number", 0, 0, "1234**********5678"),
        ("abcdefgh", "unknown", 0, 0, "abc*efgh"),
        ("1234567", "phone", 0, 0, "*******"),
        ("12345678", "phone", 0, 0, "123*5678"),
        ("", "phone", 0, 0, ""),
        ("", "id_number", 5, 5, ""),
        ("Phone", "Credit_Card", 0, 0, "*****"),  # type compared case-sensitively
        # counts too large for any value mask everything, without overflow
        ("abcdef", "phone", 2**64 - 1, 2**64 - 1, "******"),
        ("abcdef", "phone", 1, 2**64 - 1, "******"),
    ],
)
def test_mask_value(value, type_, prefix, suffix, expected):
    assert _core.mask_value(value, type_, prefix, suffix) == expected


def test_mask_value_counts_code_points():
    value = "张三李四王五赵六钱七"
    masked = _core.mask_value(value, "person", 0, 0)
    assert masked == "张三李***赵六钱七"
    assert len(masked) == len(value)
    emoji = "😀😁😂🤣😃😄😅😆"
    assert _core.mask_value(emoji, "x", 1, 1) == "😀******😆"


@pytest.mark.parametrize(
    "value, expected",
    [
        ("abcdefgh@example.com", "a*******@example.com"),
        ("ab@example.com", "a***@example.com"),
        ("a@example.com", "a***@example.com"),
        ("abcde@x", "a****@x"),
        ("no-at-sign", "no-at-sign"),
        ("@example.com", "@example.com"),
        ("名字很长的人@例子.中国", "名*****@例子.中国"),
        ("a@b@c", "a***@b@c"),
    ],
)
def test_mask_value_email_rule_ignores_counts(value, expected):
    assert _core.mask_value(value, "email", 0, 0) == expected
    assert _core.mask_value(value, "email", 9, 9) == expected


@pytest.mark.parametrize(
    "value, expected",
    [
        ("010-12345678", "010-*****678"),
        ("0755-1234567", "0755-****567"),
        ("02112345678", "021*****678"),
        ("057112345678", "0571*****678"),
        ("88886666", "*****666"),
        ("010-123", "010-123"),
        ("", ""),
        ("0", "0"),
        ("01", "01"),
        ("0571", "0571"),
        ("05711234", "0571*234"),
        ("-1234", "-*234"),
        ("０１２３４５６７", "*****５６７"),  # full-width digits are not "0"
    ],
)
def test_mask_landline(value, expected):
    assert _core.mask_landline(value) == expected


@pytest.mark.parametrize(
    "value, expected",
    [
        ("", ""),
        ("张", "*"),
        ("张三", "张*"),
        ("李小明", "李**"),
        ("欧阳某某", "欧阳**"),
        ("欧阳某", "欧**"),
        ("Alexander", "Al*******"),
    ],
)
def test_mask_name(value, expected):
    assert _core.mask_name(value) == expected


@pytest.mark.parametrize(
    "used, expected",
    [
        (set(), "[REDACTED]"),
        ({"[REDACTED]"}, "[REDACTED]①"),
        ({"[REDACTED]", "[REDACTED]①"}, "[REDACTED]②"),
        ({"[REDACTED]"} | {"[REDACTED]" + c for c in CIRCLED}, "[REDACTED](21)"),
        ({"[REDACTED]①"}, "[REDACTED]"),
        (frozenset({"[REDACTED]"}), "[REDACTED]①"),
    ],
)
def test_resolve_collision(used, expected):
    assert _core.resolve_collision("[REDACTED]", used) == expected


def test_resolve_collision_numbered_forms_and_exhaustion():
    label = "[L]"
    used = {label} | {label + c for c in CIRCLED} | {f"{label}({k})" for k in range(21, 9999)}
    assert _core.resolve_collision(label, used) == "[L](9999)"
    used.add("[L](9999)")
    with pytest.raises(_core.InternalError, match=r"^Too many collisions for label: \[L\]$") as exc:
        _core.resolve_collision(label, used)
    # ordinary handlers do not catch it
    assert not isinstance(exc.value, Exception)
    # the empty label has the same forms
    assert _core.resolve_collision("", {""}) == "①"


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda: _core.resolve_collision("x", ["x"]), TypeError),
        (lambda: _core.resolve_collision("x", {1}), TypeError),
        (lambda: _core.resolve_collision(1, set()), TypeError),
        (lambda: _core.mask_value("x", "t", -1, 0), OverflowError),
        (lambda: _core.mask_value("x", "t", 2**64, 0), OverflowError),
        (lambda: _core.mask_value("x", "t", 1.5, 0), TypeError),
        (lambda: _core.mask_value("x", "t", 0), TypeError),
        (lambda: _core.mask_name(b"x"), TypeError),
        (lambda: _core.mask_landline(None), TypeError),
    ],
)
def test_argument_errors(call, exc):
    with pytest.raises(exc):
        call()


def test_argument_error_names_parameter():
    with pytest.raises(TypeError, match="used"):
        _core.resolve_collision("x", ["x"])
    with pytest.raises(TypeError, match="visible_suffix"):
        _core.mask_value("x", "t", 0, "4")
