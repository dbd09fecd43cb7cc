"""The reserved-range scanner: its pattern list, findings and overrides."""

import re

import pytest
from hypothesis import given, settings, strategies as st

from quelt_redact import _core

ESCAPED = set("#$()*+.?[\\]^{|}")

DEFAULT_ROWS = [
    ("phone_zh", r"(?<!\d)19999\d{6}(?!\d)"),
    ("phone_landline_zh", r"(?<!\d)099-?\d{8}(?!\d)"),
    ("id_number_zh", r"(?<!\d)999\d{14}[\dX](?!\d)"),
    ("bank_card_zh", r"(?<!\d)999999\d{10}(?!\d)"),
    ("passport_zh", r"(?<![A-Z])[EG]99999\d{3}(?![0-9A-Z])"),
    ("hk_id_zh", r"(?<![A-Z])Z\d{6}\((?:\d|X)\)"),
    ("tw_id_zh", r"(?<![A-Za-z0-9])W\d{9}(?!\d)"),
    ("macau_id_zh", r"(?<!\d)9/\d{6}/\d(?!\d)"),
    ("taiwan_arc_zh", r"(?<![A-Za-z0-9])WW\d{8}(?!\d)"),
    ("license_plate_zh", r"[测领][A-Z]99999"),
    ("person_zh", r"张三|李四|王五|赵六|钱七|焦大|茗烟|傻大姐|彩云|佩凤|偕鸳|卷帘|毕马温"),
    ("address_zh", r"滨海市(?:东江区|北原区|西陆区)"),
    ("phone_en", r"\(555\)\s*555-01\d{2}"),
    ("ssn_en", r"(?<!\d)999-\d{2}-\d{4}(?!\d)"),
    ("credit_card_en", r"(?<!\d)999999\d{10}(?!\d)"),
    ("person_en", r"John Doe|Jane Doe|Jane Roe|John Roe|Richard Roe|Mary Roe|John Q\. Public|Mara Quillon|Pat Roe|Sandy Doe"),
    ("address_en", r"1313 Mockingbird Lane, Springfield, USA|742 Evergreen Terrace, Springfield, USA|221B Baker Street, London, UK|12 Grimmauld Place, London, UK|1630 Revello Drive, Sunnydale, USA|31 Spooner Street, Quahog, USA"),
    ("email_shared", r"@example\.(?:com|org|net)\b"),
    ("ipv4_shared", r"(?<!\d)(?:192\.0\.2|198\.51\.100|203\.0\.113)\.\d{1,3}(?!\d)"),
    ("ipv6_shared", r"\b2001:db8::[0-9a-fA-F]{1,4}\b"),
    ("mac_shared", r"(?<![0-9A-Fa-f:])00:00:5E:00:53:[0-9A-Fa-f]{2}(?![0-9A-Fa-f:])"),
]


def escape(s):
    return "".join("\\" + c if c in ESCAPED else c for c in s)


def scan_with_re(text, overrides=None):
    """The scanner written as one combined Python pattern."""
    rows = DEFAULT_ROWS
    if overrides is not None:
        rows = [
            (n, "|".join(escape(s) for s in overrides[n]) if n in overrides else r)
            for n, r in rows
            if n not in overrides or overrides[n]
        ]
    if not rows:
        return []
    pattern = re.compile("|".join(f"(?P<{n}>{r})" for n, r in rows))
    found, pos = [], 0
    while pos <= len(text):
        m = pattern.search(text, pos)
        if m is None:
            break
        name = next(n for n, _ in rows if m.group(n) is not None)
        found.append((m.start(), m.end(), name))
        pos = m.end() if m.end() > m.start() else m.start() + 1
    return found


def test_pattern_list_is_the_canonical_one():
    rows = _core.reserved_range_patterns()
    assert rows == DEFAULT_ROWS
    assert all(type(r) is tuple for r in rows)
    rows.clear()
    assert len(_core.reserved_range_patterns()) == 21


def test_pool_rows_follow_the_pools():
    rows = dict(_core.reserved_range_patterns())
    assert rows["person_zh"] == "|".join(_core.reserved_person_names_zh())
    assert rows["person_en"] == "|".join(escape(n) for n in _core.reserved_person_names_en())
    assert rows["hk_id_zh"].startswith("(?<![A-Z])" + _core.hkid_reserved_letter())


@pytest.mark.parametrize(
    "text, expected",
    [
        ("Call 19999123456 now", [(5, 16, "phone_zh")]),
        ("119999123456", []),
        ("(555) 555-0123", [(0, 14, "phone_en")]),
        ("(555)555-0199", [(0, 13, "phone_en")]),
        ("555-0123", []),
        ("9999991234567890", [(0, 16, "bank_card_zh")]),
        ("ip 192.0.2.17.", [(3, 13, "ipv4_shared")]),
        ("192.0.2.1234", []),
        ("滨海市东江区八荒街", [(0, 6, "address_zh")]),
        ("八荒街", []),
        ("你好 John Doe", [(3, 11, "person_en")]),
        ("mail a@example.org, b@example.com", [(6, 18, "email_shared"), (21, 33, "email_shared")]),
        ("Z123456(7) W123456789 WW12345678 9/123456/7", [
            (0, 10, "hk_id_zh"), (11, 21, "tw_id_zh"), (22, 32, "taiwan_arc_zh"), (33, 43, "macau_id_zh")]),
        ("测A99999 E99999123 999-12-3456", [
            (0, 7, "license_plate_zh"), (8, 17, "passport_zh"), (18, 29, "ssn_en")]),
        ("2001:db8::1 00:00:5E:00:53:AF", [(0, 11, "ipv6_shared"), (12, 29, "mac_shared")]),
        ("099１２３４５６７８", [(0, 11, "phone_landline_zh")]),  # \d is Unicode-aware
        ("０９９12345678", []),
        ("", []),
    ],
)
def test_findings(text, expected):
    assert _core.scan_for_pollution(text) == expected
    assert scan_with_re(text) == expected


@pytest.mark.parametrize(
    "text, overrides, expected",
    [
        ("张三", {"person_zh": []}, []),
        ("Tom 张三", {"person_zh": ["Tom"]}, [(0, 3, "person_zh")]),
        ("张三", {"nobody": ["张三"]}, [(0, 2, "person_zh")]),
        ("张三", {}, [(0, 2, "person_zh")]),
        # Within a row the first listed string wins, not the longest.
        ("Tommy", {"person_en": ["Tom", "Tommy"]}, [(0, 3, "person_en")]),
        # An earlier row wins at the same position; rows keep their place.
        ("9999991234567890", {"phone_zh": ["9999991234567890"]}, [(0, 16, "phone_zh")]),
        ("9999991234567890", {"mac_shared": ["9999991234567890"]}, [(0, 16, "bank_card_zh")]),
        # An empty override string never matches.
        ("ab", {"person_en": ["", "b"]}, [(1, 2, "person_en")]),
        ("ab", {"person_en": [""]}, []),
        ("a.b axb", {"person_en": ["a.b", "(", "\\"]}, [(0, 3, "person_en")]),
    ],
)
def test_overrides(text, overrides, expected):
    assert _core.scan_for_pollution(text, overrides) == expected


def test_every_row_removed_gives_nothing():
    assert _core.scan_for_pollution("张三 John Doe", {n: [] for n, _ in DEFAULT_ROWS}) == []


def test_override_list_of_100000_names():
    names = [f"Name{i:06}" for i in range(100_000)]
    text = "x Name000042 y Name099999 John Doe Name1"
    assert _core.scan_for_pollution(text, {"person_zh": names}) == [
        (2, 12, "person_zh"), (15, 25, "person_zh"), (26, 34, "person_en")]


_chunks = st.sampled_from(["9", "999999", "1234567890", "张三", "John Doe", "Tom", "X", "-", " ", "@example.com", "测A99999", "领Z9999", "滨海市东江区", "滨海市"])
_override_strings = st.lists(st.sampled_from(["9", "99", "张", "张三", "Tom", "om", "John", "X-", "1234"]), max_size=4)


@given(
    text=st.lists(_chunks, max_size=12).map("".join),
    overrides=st.dictionaries(st.sampled_from([n for n, _ in DEFAULT_ROWS[:6]] + ["license_plate_zh", "person_zh", "address_zh", "person_en", "ssn_en", "unknown"]), _override_strings, max_size=4),
)
@settings(max_examples=300, deadline=None)
def test_overrides_agree_with_the_combined_pattern(text, overrides):
    assert _core.scan_for_pollution(text, overrides) == scan_with_re(text, overrides)


def test_large_text():
    text = ("Reach me at (555) 555-0142 or via 192.0.2.1; " * 50_000) + "张三"
    found = _core.scan_for_pollution(text)
    assert len(found) == 100_001
    assert found[-1] == (len(text) - 2, len(text), "person_zh")


@pytest.mark.parametrize(
    "args",
    [
        (b"x",),
        ("x", {"person_zh": "Tom"}),
        ("x", {"person_zh": [1]}),
        ("x", [("person_zh", ["Tom"])]),
        ("x", {1: ["Tom"]}),
    ],
)
def test_argument_errors(args):
    with pytest.raises(TypeError):
        _core.scan_for_pollution(*args)
    with pytest.raises(TypeError):
        _core.reserved_range_patterns(None)
