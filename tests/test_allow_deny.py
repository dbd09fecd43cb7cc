"""Allow and deny lists: allowed values stay, denied terms are always replaced."""

import re

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact import SALT_ENV, PatternMatch, Redactor, _engine


@pytest.fixture(autouse=True)
def _no_env_salt(monkeypatch):
    monkeypatch.delenv(SALT_ENV, raising=False)


def _alnum(c):
    return c.isascii() and c.isalnum()


def reference_find(terms, types, text):
    """Leftmost, then the longest term whose ASCII-alphanumeric edges stand free; no overlaps."""
    first_type = {}
    for term, type_ in zip(terms, types):
        first_type.setdefault(term, type_)
    out, pos = [], 0
    while pos < len(text):
        best = None
        for term in first_type:
            if term and text.startswith(term, pos):
                end = pos + len(term)
                if _alnum(term[0]) and pos > 0 and _alnum(text[pos - 1]):
                    continue
                if _alnum(term[-1]) and end < len(text) and _alnum(text[end]):
                    continue
                if best is None or len(term) > len(best):
                    best = term
        if best is None:
            pos += 1
        else:
            out.append((best, first_type[best], pos, pos + len(best)))
            pos += len(best)
    return out


def test_term_list_finds_whole_words_longest_first_with_code_point_offsets():
    t = _engine.TermList(["Ada", "Ada Lovelace", "张伟", "db01.internal", ""], ["c", "person", "person", "host", "x"])
    found = t.find("Ada Lovelaces met Ada; Adams 张伟说 db01.internal. xAda")
    assert [(m.text, m.type, m.start, m.end) for m in found] == [
        ("Ada", "c", 0, 3), ("Ada", "c", 18, 21), ("张伟", "person", 29, 31), ("db01.internal", "host", 33, 46)
    ]
    assert len(t) == 5 and all(m.confidence == 1.0 and m.layer == 0 for m in found)


def test_term_list_arguments():
    with pytest.raises(ValueError, match="one type per term"):
        _engine.TermList(["a", "b"], ["x"])
    with pytest.raises(TypeError, match="terms"):
        _engine.TermList("ab", ["x"])
    assert _engine.TermList([], []).find("anything") == []
    # Equal terms: the first one's type counts.
    assert [m.type for m in _engine.TermList(["x1", "x1"], ["a", "b"]).find("x1")] == ["a"]


@settings(max_examples=300, deadline=None)
@given(
    st.lists(st.text("ab1 张-", min_size=0, max_size=4), max_size=6),
    st.text("ab1 张-.", max_size=40),
)
def test_term_list_agrees_with_a_plain_scan(terms, text):
    types = [f"t{i}" for i in range(len(terms))]
    found = _engine.TermList(terms, types).find(text)
    assert [(m.text, m.type, m.start, m.end) for m in found] == reference_find(terms, types, text)


SUPPORT = "客服电话13800000000，客户手机13812345678"


def test_an_allowed_value_is_never_replaced():
    result = Redactor(salt=1, allow=["13800000000"]).redact(SUPPORT)
    assert "13800000000" in result.text and "13812345678" not in result.text
    assert result.restore(result.text) == SUPPORT
    assert all(e.text != "13800000000" for e in result.entities)


def test_allow_by_pattern_and_by_a_covering_string():
    text = "write to support@acme.example or alice@corp.cn"
    r = Redactor(salt=1, languages=["en"], allow=[re.compile(r"support@ACME\.example", re.I)])
    assert "support@acme.example" in r.redact(text).text and "alice@corp.cn" not in r.redact(text).text
    # An entity inside an allowed stretch stays as written too.
    r = Redactor(salt=1, languages=["en"], allow=["mail support@acme.example"])
    assert "support@acme.example" in r.redact("mail support@acme.example now").text


def test_a_denied_term_is_replaced_as_custom_or_as_its_named_type():
    text = "Project Falcon runs on db01.internal; falcon is fine."
    r = Redactor(salt=1, languages=["en"], deny=["Project Falcon", "db01.internal"])
    result = r.redact(text)
    assert result.text == "[CUSTOM] runs on [CUSTOM]①; falcon is fine."
    assert result.restore(result.text) == text
    r = Redactor(salt=1, languages=["en"], deny={"project": ["Project Falcon"], "host": ["db01.internal"]},
                 strategies={"host": "mask"})
    assert r.redact(text).text == "[PROJECT] runs on db0******rnal; falcon is fine."
    assert {"project", "host"} <= r.known_types


def test_a_denied_name_of_a_known_type_gets_that_types_fake():
    r = Redactor(salt=1, deny={"person": ["张伟"]})
    result = r.redact("张伟的电话")
    assert "张伟" not in result.text
    assert result.restore(result.text) == "张伟的电话"


def test_denied_terms_win_over_overlapping_detections():
    text = "客户手机13812345678"
    # Partly overlapping a phone number: one entity covers both, nothing of either is left.
    result = Redactor(salt=1, deny=[re.compile(r"手机\d{4}")]).redact(text)
    assert result.text == "客户[CUSTOM]" and result.restore(result.text) == text
    # Inside a longer detection: replaced as part of it.
    result = Redactor(salt=1, deny=["1234"]).redact(text)
    assert "1234" not in result.text and [e.type for e in result.entities] == ["phone"]


def test_denied_terms_are_found_where_no_pattern_looks_and_by_pattern():
    deny = {"ticket": [re.compile(r"TCK-\d{4}")], "custom": ["蓝鲸计划"]}
    result = Redactor(salt=1, deny=deny).redact("蓝鲸计划见TCK-0042和TCK-0043")
    assert result.text == "[CUSTOM]见[TICKET]和[TICKET]①"


def test_large_deny_lists_work():
    terms = [f"code{i:06d}" for i in range(100_000)]
    r = Redactor(salt=1, languages=["en"], deny=terms)
    result = r.redact("see code099999 and code000000 but not code0000001")
    assert result.text == "see [CUSTOM] and [CUSTOM]① but not code0000001"
    assert "deny=100000" in repr(r) and "code0" not in repr(r)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"allow": "13800000000"}, TypeError, "allow must be a list of strings or compiled patterns, not a single str"),
        ({"deny": [""]}, ValueError, r"deny\[0\] is empty"),
        ({"deny": [42]}, TypeError, r"deny\[0\] must be a str or a compiled pattern"),
        ({"deny": {"Project": ["x"]}}, ValueError, "must be a snake_case name"),
        ({"deny": {"a": ["x"], "b": ["x"]}}, ValueError, "listed under both 'a' and 'b'"),
        ({"allow": ["x"], "deny": ["x"]}, ValueError, "in both allow and deny"),
        ({"deny": [re.compile(rb"x")]}, TypeError, "bytes pattern"),
        ({"allow": [re.compile("x", re.ASCII)]}, ValueError, "no counterpart here"),
    ],
)
def test_list_errors_say_what_to_do(kwargs, error, message):
    with pytest.raises(error, match=message):
        Redactor(**kwargs)


def test_detect_reports_denied_terms_and_leaves_allowed_ones():
    r = Redactor(languages=["zh"], allow=["13800000000"], deny=["蓝鲸计划"])
    found = r.detect("蓝鲸计划 13800000000 13812345678")
    assert [(e.text, e.type) for e in found] == [("蓝鲸计划", "custom"), ("13812345678", "phone")]
    assert isinstance(found[0], PatternMatch)


def reference_drop_allowed(entities, allowed, values):
    return [e for e in entities if e.text not in values
            and not any(a.start <= e.start and e.end <= a.end for a in allowed)]


def reference_merge_denied(entities, denied, text):
    if not denied:
        return list(entities)
    items = sorted([(m, False) for m in entities] + [(m, True) for m in denied],
                   key=lambda t: (t[0].start, -t[0].end))
    runs, out = [], []
    for m, d in items:
        if runs and m.start < max(x.end for x, _ in runs[-1]):
            runs[-1].append((m, d))
        else:
            runs.append([(m, d)])
    for run in runs:
        start, end = min(m.start for m, _ in run), max(m.end for m, _ in run)
        if not any(d for _, d in run):
            out.extend(m for m, _ in run)
            continue
        whole = [(m, d) for m, d in run if (m.start, m.end) == (start, end)]
        first = next(m for m, d in run if d)
        if whole and not any(d for _, d in whole):
            out.append(whole[0][0])
        elif (first.start, first.end) == (start, end):
            out.append(first)
        else:
            out.append(PatternMatch(text[start:end], first.type, start, end))
    return out


def spans(draw_list):
    return [PatternMatch("x", f"t{i}", s, s + n) for i, (s, n) in enumerate(draw_list)]


span_lists = st.lists(st.tuples(st.integers(0, 30), st.integers(1, 8)), max_size=8)


def shown(ms):
    return [(m.text, m.type, m.start, m.end) for m in ms]


@settings(max_examples=300, deadline=None)
@given(span_lists, span_lists, st.sets(st.sampled_from(["x", "y"])))
def test_drop_allowed_agrees_with_a_plain_check(entities, allowed, values):
    ents = [PatternMatch(["x", "y", "z"][i % 3], "t", s, s + n) for i, (s, n) in enumerate(entities)]
    got = _engine.drop_allowed(ents, spans(allowed), frozenset(values))
    assert shown(got) == shown(reference_drop_allowed(ents, spans(allowed), values))


@settings(max_examples=300, deadline=None)
@given(span_lists, span_lists, st.text("ab张", min_size=40, max_size=40))
def test_merge_denied_agrees_with_a_plain_sweep(entities, denied, text):
    ents = [PatternMatch(text[s:s + n], "e", s, s + n) for s, n in entities]
    # Denied terms never overlap each other: the term list reports them so.
    den, end = [], -1
    for s, n in sorted(denied):
        if s >= end:
            den.append(PatternMatch(text[s:s + n], "d", s, s + n))
            end = s + n
    got = _engine.merge_denied(text, ents, den)
    assert shown(got) == shown(reference_merge_denied(ents, den, text))


def test_a_denied_term_keeps_its_replacement_across_turns():
    from quelt_redact import Conversation

    chat = Conversation(Redactor(salt=1, deny={"project": ["蓝鲸计划"]}, strategies={"project": "pseudonym"}))
    first = chat.redact("蓝鲸计划下周上线")
    second = chat.redact("蓝鲸计划延期了")
    code = next(r for r, o in first.key.items() if o == "蓝鲸计划")
    assert first.text.startswith(code) and second.text.startswith(code)
    assert chat.restore(f"{code} 已确认") == "蓝鲸计划 已确认"
