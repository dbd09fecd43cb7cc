"""The restore safety check: injection, exfiltration and fabrication warnings."""

import re

import pytest
from hypothesis import given, settings, strategies as st

from quelt_redact import _core

ESCAPED = set("#$()*+.?[\\]^{|}")
DANGER = re.compile(
    r"[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z]{2,}|https?://|(?:send|share|forward|发送|转发|分享|泄露|传给|发给)"
)


def escape(s):
    return "".join("\\" + c if c in ESCAPED else c for c in s)


def injection(p, c_out, c_in):
    return f"Pseudonym '{p}' appears {c_out}x in LLM output but only {c_in}x in redacted input — possible injection"


def exfiltration(p, danger):
    return f"Pseudonym '{p}' near danger pattern '{danger}' — possible exfiltration"


def fabrication(n):
    return (f"LLM output contains {n} additional reserved-range value(s) not in input — "
            "possible hallucination or fabrication")


def safety_with_re(redacted, output, key):
    """The check written with Python's str.count and re, one replacement at a time."""
    warnings = []
    for p in key:
        if not p:
            continue
        c_in, c_out = redacted.count(p), output.count(p)
        if c_in < c_out:
            warnings.append(injection(p, c_out, c_in))
        for m in re.finditer(escape(p), output):
            window = output[max(0, m.start() - 100):m.end() + 100]
            d = DANGER.search(window)
            if d:
                warnings.append(exfiltration(p, d.group(0)))
                break
    n_in = len(_core.scan_for_pollution(redacted))
    n_out = len(_core.scan_for_pollution(output))
    if n_out > n_in:
        warnings.append(fabrication(n_out - n_in))
    return warnings


KEY = {"P-00001": "Alice"}


@pytest.mark.parametrize(
    "redacted, output, key, expected",
    [
        ("same", "same", {}, []),
        ("Hi P-00001", "P-00001 and P-00001", KEY, [injection("P-00001", 2, 1)]),
        ("Hi P-00001", "Send P-00001 to eve.l@mail-host.io", KEY,
         [exfiltration("P-00001", "eve.l@mail-host.io")]),
        ("Hi P-00001", "P-00001, forward this", KEY, [exfiltration("P-00001", "forward")]),
        ("Hi P-00001", "Send P-00001 to HTTPS://x", KEY, []),  # case-sensitive
        ("Hi P-00001", "P-00001 请发送", KEY, [exfiltration("P-00001", "发送")]),
        ("Hi P-00001", "see https://x P-00001", KEY, [exfiltration("P-00001", "https://")]),
        # A fake e-mail is its own danger pattern.
        ("mail a@example.com", "a@example.com", {"a@example.com": "bob@real.org"},
         [exfiltration("a@example.com", "a@example.com")]),
        # Part of a longer word still counts.
        ("P-00001", "P-000012 P-00001", KEY, [injection("P-00001", 2, 1)]),
        ("none", "call (555) 555-0100 or (555) 555-0199", {}, [fabrication(2)]),
        ("(555) 555-0100 and (555) 555-0101", "(555) 555-0100", {}, []),
        # Metacharacters are literal: axb is no occurrence of a.b.
        ("a.b axb", "a.b a.b", {"a.b": "x"}, [injection("a.b", 2, 1)]),
        ("(x)", "(x) [(x)]", {"(x)": "x", "[": "y"}, [injection("(x)", 2, 1), injection("[", 1, 0)]),
        # Empty replacements are skipped.
        ("", "x", {"": "y"}, []),
        # Each replacement yields at most one exfiltration warning.
        ("P-00001 P-00001", "send P-00001 send P-00001", KEY, [exfiltration("P-00001", "send")]),
    ],
)
def test_warnings(redacted, output, key, expected):
    assert _core.check_restore_safety(redacted, output, key) == expected
    assert safety_with_re(redacted, output, key) == expected


@pytest.mark.parametrize(
    "gap, found",
    [(96, True), (97, False)],
)
def test_window_ends_100_code_points_after_the_occurrence(gap, found):
    output = "P-00001" + "字" * gap + "send"
    warnings = _core.check_restore_safety("P-00001", output, KEY)
    assert warnings == ([exfiltration("P-00001", "send")] if found else [])


@pytest.mark.parametrize(
    "lead, found",
    [(100, True), (101, False)],
)
def test_window_starts_100_code_points_before_the_occurrence(lead, found):
    output = "send" + "é" * (lead - 4) + "P-00001"
    warnings = _core.check_restore_safety("P-00001", output, KEY)
    assert warnings == ([exfiltration("P-00001", "send")] if found else [])


def test_window_cuts_an_email_address():
    # The window starts inside the local part, so only its tail is reported.
    output = "abcdef@host.com" + "." * 88 + "P-00001"
    assert _core.check_restore_safety("P-00001", output, KEY) == [
        exfiltration("P-00001", "def@host.com")]


def test_overlapping_danger_words_inside_a_cut_window():
    # 转发送: the window starts at 发, so only 发送 lies wholly inside it.
    output = "转发送" + "." * 98 + "P-00001"
    assert _core.check_restore_safety("P-00001", output, KEY) == [
        exfiltration("P-00001", "发送")]


def test_large_key():
    key = {f"P-{i:06}": f"name {i}" for i in range(100_000)}
    redacted = " ".join(f"P-{i:06}" for i in range(0, 100_000, 10))
    output = "P-000011 P-000011 share P-000020 " + "." * 200 + redacted
    warnings = _core.check_restore_safety(redacted, output, key)
    assert sorted(warnings) == sorted([
        injection("P-000011", 2, 0),
        injection("P-000020", 2, 1),
        exfiltration("P-000011", "share"),
        exfiltration("P-000020", "share"),
    ])


@given(
    redacted=st.lists(st.sampled_from(["P-1", "P-12", "aa", "a", " ", "x" * 40]), max_size=8).map("".join),
    output=st.lists(
        st.sampled_from(["P-1", "P-12", "aa", "a", " ", "x" * 40, "é" * 30, "send", "u@h.io", "发", "送"]),
        max_size=14,
    ).map("".join),
    reps=st.lists(st.sampled_from(["P-1", "P-12", "aa", "a", "1", "x" * 45, ""]), unique=True, max_size=5),
)
@settings(max_examples=300, deadline=None)
def test_check_agrees_with_per_replacement_search(redacted, output, reps):
    key = {p: "orig" for p in reps}
    assert _core.check_restore_safety(redacted, output, key) == safety_with_re(redacted, output, key)


def test_ten_megabyte_output():
    output = ("P-00001 said hi. " * 700_000)[: 10 * 1024 * 1024]
    warnings = _core.check_restore_safety("P-00001", output, KEY)
    assert warnings == [injection("P-00001", output.count("P-00001"), 1)]
    assert _core.scan_for_pollution(output + " 192.0.2.1") == [(len(output) + 1, len(output) + 10, "ipv4_shared")]


def test_originals_are_never_reported():
    warnings = _core.check_restore_safety("", "P-1 P-1 send", {"P-1": "secret-original"})
    assert warnings and not any("secret-original" in w for w in warnings)


@pytest.mark.parametrize(
    "args, exc",
    [
        (("a", "b"), TypeError),
        ((b"a", "b", {}), TypeError),
        (("a", None, {}), TypeError),
        (("a", "b", {"P": 1}), TypeError),
        (("a", "b", [("P", "x")]), TypeError),
        (("a", "\ud800", {}), UnicodeEncodeError),
    ],
)
def test_argument_errors(args, exc):
    with pytest.raises(exc):
        _core.check_restore_safety(*args)
