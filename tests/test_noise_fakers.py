"""The age and date-of-birth noise fakers, run through the unique-fake loop."""

import datetime
import re

import pytest

from quelt_redact import _core
import reference_fakes as ref

SALTS = [i.to_bytes(2, "big") for i in range(120)]


def age(value, salt=b"s"):
    return _core.generate_unique_fake("fake_age_noise", value, "age", salt, set())[0]


def dob(value, salt=b"s"):
    return _core.generate_unique_fake("fake_date_of_birth_noise", value, "date_of_birth", salt, set())[0]


def unusable(faker, value, type_):
    with pytest.raises(ValueError) as info:
        _core.generate_unique_fake(faker, value, type_, b"s", set())
    assert str(info.value).startswith(f"Could not generate unique fake for {type_} after 10 attempts")
    assert str(info.value).endswith(f"(last: Some({ref.debug_quote(value)}))")


def test_age_moves_by_one_to_five():
    got = {age("年龄30岁", s) for s in SALTS}
    assert got == {f"年龄{n}岁" for n in [25, 26, 27, 28, 29, 31, 32, 33, 34, 35]}


@pytest.mark.parametrize("value, allowed", [
    ("0", {"1", "2", "3", "4", "5"}),  # a clamped 0 equals the value and is re-rolled
    ("200", {"149"}),
    ("149", {"144", "145", "146", "147", "148"}),
    ("9223372036854775807", {"149"}),
    ("007", {str(n) for n in range(0, 13) if n != 7}),
])
def test_age_clamping(value, allowed):
    got = set()
    for s in SALTS:
        try:
            got.add(age(value, s))
        except ValueError:  # at a clamp bound, ten draws may all land on the value itself
            pass
    assert got and got <= allowed


def test_age_changes_only_the_first_number():
    for s in SALTS[:30]:
        fake = age("30 years, born 1990", s)
        assert fake.endswith(" years, born 1990") and fake != "30 years, born 1990"


@pytest.mark.parametrize("value", ["no digits", "", "２０岁", "99999999999999999999 years"])
def test_age_unusable_values_come_back_unchanged(value):
    unusable("fake_age_noise", value, "age")


def test_chinese_date_moves_within_thirty_days():
    start = datetime.date(1990, 1, 5)
    seen = set()
    for s in SALTS:
        m = re.fullmatch(r"生于(\d{4})年(\d{1,2})月(\d{1,2})日", dob("生于1990年1月5日", s))
        d = datetime.date(*map(int, m.groups()))
        assert 1 <= abs((d - start).days) <= 30
        seen.add(d)
    assert len(seen) > 20


@pytest.mark.parametrize("value, pattern", [
    ("1990年1月5号", r"\d{4}年[1-9]\d?月[1-9]\d?号"),
    ("2020-02-29", r"\d{4}-\d\d-\d\d"),
    ("1990-05/07", r"\d{4}-\d\d-\d\d"),  # the first separator replaces the second
    ("1990.5.7 morning", r"\d{4}\.\d\d\.\d\d morning"),
    ("05/07/1988", r"\d\d/\d\d/\d{4}"),
    ("5/7/19881", r"\d\d/\d\d/\d{4}1"),  # the fifth digit stays as text after the date
    ("1990/05/07 then 1991年2月3日", r"1990/05/07 then \d{4}年\d+月\d+日"),
])
def test_date_forms_keep_their_shape(value, pattern):
    for s in SALTS[:40]:
        assert re.fullmatch(pattern, dob(value, s)), dob(value, s)


@pytest.mark.parametrize("value", [
    "2024-02-20", "2000-12-31", "1900-03-01", "2000-03-01", "0001-01-01", "9999-12-31",
    "2019-01-15", "12/31/1999", "1996年2月29日",
])
def test_date_arithmetic_matches_the_gregorian_calendar(value):
    for s in SALTS[:40]:
        args = ("fake_date_of_birth_noise", value, "date_of_birth", s, set())
        try:
            expected = ref.generate_unique_fake(*args)
        except (OverflowError, ValueError):  # the reference cannot leave years 1..9999
            continue
        assert _core.generate_unique_fake(*args) == expected


@pytest.mark.parametrize("value", [
    "2019-02-29", "1990年13月1日", "1990-00-10", "1990-04-31", "2100-02-29",
    "no date", "２０２０-02-29", "1990年１月5日",
])
def test_invalid_or_unparsable_dates_come_back_unchanged(value):
    unusable("fake_date_of_birth_noise", value, "date_of_birth")


def test_edge_years_do_not_crash():
    for value in ["0000-01-01", "0000-02-29", "9999-12-31", "0001-01-01"]:
        for s in SALTS[:20]:
            fake = dob(value, s)
            assert re.fullmatch(r"-?\d{3,5}-\d\d-\d\d", fake), fake
