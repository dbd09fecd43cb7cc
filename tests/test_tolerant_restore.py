"""Restore of answers that rewrite the replacements: regrouped and full-width
digits, e-mails in capitals, country codes; and the boundaries that keep a
fake inside a longer number or word from being restored."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quelt_redact import Conversation, Redactor, _core, _engine

FULL = str.maketrans("0123456789@.", "０１２３４５６７８９＠．")


@pytest.fixture(scope="module")
def redactor():
    return Redactor(salt=3)


def fake_of(redaction, original):
    [fake] = [r for r, o in redaction.key.items() if o == original]
    return fake


def group(s, *sizes, sep=" "):
    parts, i = [], 0
    for n in sizes:
        parts.append(s[i : i + n])
        i += n
    parts.append(s[i:])
    return sep.join(p for p in parts if p)


# (text holding the original, the original, rewrites of its fake as models write them)
REWRITES = [
    ("手机13812345678", "13812345678", [
        lambda f: group(f, 3, 4),
        lambda f: group(f, 3, 4, sep="-"),
        lambda f: group(f, 3, 4, sep="."),
        lambda f: group(f, 3, 4, sep=" - "),
        lambda f: group(f, 3, 4, sep="\u2013"),
        lambda f: group(f, 3, 4, sep="\u00a0"),
        lambda f: f.translate(FULL),
        lambda f: group(f.translate(FULL), 3, 4),
        lambda f: "+86 " + group(f, 3, 4),
        lambda f: "+86" + f,
        lambda f: "0086-" + f,
        lambda f: "(+86) " + f,
    ]),
    ("邮箱 Li.Lei@corp.cn", "Li.Lei@corp.cn", [
        str.upper,
        str.title,
        lambda f: f.translate(FULL),
    ]),
    ("身份证11010519491231002X", "11010519491231002X", [
        lambda f: group(f, 6, 8),
        lambda f: group(f, 6, 8, sep="-"),
        lambda f: f.lower(),
        lambda f: f.translate(FULL),
    ]),
    ("银行卡6222021234567890", "6222021234567890", [
        lambda f: group(f, 4, 4, 4),
        lambda f: group(f, 4, 4, 4, sep="-"),
        lambda f: group(f, 6),
    ]),
    ("call 415-555-2671 now", "415-555-2671", [
        lambda f: f.replace("(555) ", "555-"),
        lambda f: f.replace("(555) ", "555."),
        lambda f: f.replace(" ", ""),
        lambda f: f.replace("(555) ", "555").replace("-", ""),
        lambda f: f.replace("(555) ", "555 ").replace("-", " "),
        lambda f: "+1 " + f,
    ]),
    ("SSN 123-45-6789", "123-45-6789", [
        lambda f: f.replace("-", " "),
        lambda f: f.replace("-", ""),
    ]),
    ("MAC 3c:22:fb:12:34:56", "3c:22:fb:12:34:56", [str.lower]),
    ("护照E12345678", "E12345678", [str.lower, lambda f: f.translate(FULL)]),
    ("ip 10.1.2.3", "10.1.2.3", [lambda f: f.translate(FULL)]),
]


@pytest.mark.parametrize(
    ("text", "original", "rewrite"),
    [(t, o, w) for t, o, ws in REWRITES for w in ws],
)
def test_rewritten_forms_restore_to_the_original_as_written(redactor, text, original, rewrite):
    redaction = redactor.redact(text)
    written = rewrite(fake_of(redaction, original))
    answer = f"好的，记下了：{written}。Thanks, {written}!"
    restored = redaction.restore(answer)
    assert restored.count(original) == 2
    report = redaction.restore_report(answer)
    assert report.text == restored and report.complete and report.restored == 2


@pytest.mark.parametrize(
    ("around", "restored"),
    [
        ("9{}", False),          # a longer number
        ("{}1", False),
        ("x{}", False),          # run on from a word
        ("{}abc", False),
        ("电话{}号", True),        # ideographs do not run words together
        ("({})", True),
        ("tel:{}", True),
        ("{}.", True),
        ("9 {}", True),          # a separate number
    ],
)
def test_a_fake_inside_a_longer_run_is_left_alone(redactor, around, restored):
    redaction = redactor.redact("手机13812345678")
    fake = fake_of(redaction, "13812345678")
    answer = around.format(fake)
    out = redaction.restore(answer)
    assert ("13812345678" in out) is restored
    if not restored:
        assert out == answer
        [left] = redaction.restore_report(answer).leftovers
        assert (left.kind, left.replacement) == ("unrestored", fake)
        assert answer[left.start : left.end] == fake


def test_email_boundaries_keep_longer_addresses(redactor):
    redaction = redactor.redact("邮箱 li@corp.cn")
    fake = fake_of(redaction, "li@corp.cn")
    for answer in (f"x{fake}", f"a.{fake}", f"{fake}.cn", f"{fake}-mail.org"):
        assert redaction.restore(answer) == answer
    assert redaction.restore(f"mail {fake}.") == "mail li@corp.cn."


def test_a_fake_placed_against_a_word_is_restored_there(redactor):
    # The redaction itself put the fake against letters: an echo must come back.
    for text in ("ID13812345678X", "user1@example.comP-00001"):
        redaction = redactor.redact(text)
        assert redaction.restore(redaction.text) == text


def test_round_trip_of_redacted_texts_is_exact(redactor):
    texts = [
        "我的手机号是13812345678，邮箱li@corp.cn，银行卡6222021234567890。",
        "Call 415-555-2671 or mail bob.smith@mail.org; SSN 123-45-6789.",
        "两个号码13812345678和13912345678，13812345678是主号。",
        "MAC 3c:22:fb:12:34:56, ip 10.1.2.3 and 10.1.2.4",
    ]
    for text in texts:
        redaction = redactor.redact(text)
        assert redaction.restore(redaction.text) == text
        assert _core.restore(redaction.text, dict(redaction.key)) == text


def test_case_and_width_rules_follow_the_replacement_kind():
    # Codes and labels come back in their own case only; digits in any width.
    restorer = _engine.Restorer({"P-00042": "Alice", "[PHONE]": "13812345678"})
    assert restorer.restore("P-00042 p-00042 Ｐ-０００４２") == "Alice p-00042 Alice"
    assert restorer.restore("[PHONE] [phone]") == "13812345678 [phone]"


def test_longest_form_wins_and_restored_text_is_not_rescanned():
    restorer = _engine.Restorer({"19999000001": "A", "1999900000123": "B", "P-1": "19999000001"})
    assert restorer.restore("1999900000123 19999000001") == "B A"
    assert restorer.restore("P-1") == "19999000001"


@pytest.mark.parametrize(
    ("key", "answer", "restored"),
    [
        # The longer one runs on into a word; the shorter at its start, or inside it, still counts.
        ({"[IP]x": "b", "[IP]": "a"}, "[IP]xy", "axy"),
        ({"Px....": "A", "...": "B"}, "8Px.....", "8PxB.."),
    ],
)
def test_a_refused_replacement_hides_none_inside_it(key, answer, restored):
    restorer = _engine.Restorer(key)
    assert restorer.restore(answer) == restored
    stream = restorer.stream()
    assert "".join(stream.feed(c) for c in answer) + stream.finish() == restored


@pytest.mark.parametrize(
    ("key", "answer", "restored"),
    [
        # An ideographic space folds to a space: a stream must not hand on the text around it unscanned.
        ({"x\u3000v": "A"}, "q x\u3000v q", "q A q"),
        ({"x\u3000\u3000vw": "A"}, "x\u3000\u3000vw", "A"),
        ({"x\u3000v": "A"}, "x v, x\u3000v", "A, A"),
        ({"\u3000ab": "A"}, "q\u3000ab", "qA"),
    ],
)
def test_a_stream_finds_forms_with_an_ideographic_space(key, answer, restored):
    restorer = _engine.Restorer(key)
    assert restorer.restore(answer) == restored
    for width in (1, 3, len(answer)):
        stream = restorer.stream()
        pieces = [answer[i : i + width] for i in range(0, len(answer), width)]
        assert "".join(stream.feed(p) for p in pieces) + stream.finish() == restored


@pytest.mark.parametrize("order", [1, -1])
def test_a_replacement_written_exactly_wins_over_one_that_only_folds_to_it(order):
    # Masks of "04111 1111 1111" and "０4111 1111 1111" differ only in the digit's width.
    key = dict(list({"04*************": "04111 1111 1111", "０4*************": "０4111 1111 1111"}.items())[::order])
    restorer = _engine.Restorer(key)
    assert restorer.restore("０4************* / 04*************") == "０4111 1111 1111 / 04111 1111 1111"
    pieces = "".join(restorer.restore_stream(iter("０4************* / 04*************")))
    assert pieces == "０4111 1111 1111 / 04111 1111 1111"


def test_replacements_that_begin_with_a_separator_are_found_as_written():
    restorer = _engine.Restorer({"-7": "minus seven", " x ": "times"})
    assert restorer.restore("3-7 and 2 x 4") == "3minus seven and 2times4"


def test_aliases_restore_to_their_fakes_original():
    restorer = _engine.Restorer({"张三": "王伟"}, {"张三": ["Zhang San"], "unknown": ["x"]})
    assert restorer.restore("张三 (Zhang San) x") == "王伟 (王伟) x"


def test_display_markers_and_verb_repair():
    restorer = _engine.Restorer({"P-00001": "I", "19999000001": "13812345678"}, None, None, "circled_f")
    assert restorer.restore("P-00001ⓕ is here, call 199 9900 0001ⓕ") == "I am here, call 13812345678"
    # Without a marker to strip, a marker after a fake stays.
    plain = _engine.Restorer({"19999000001": "13812345678"})
    assert plain.restore("19999000001ⓕ") == "13812345678ⓕ"


def test_empty_key_and_empty_replacements():
    assert _engine.Restorer({}).restore("I is 19999000001") == "I is 19999000001"
    assert _engine.Restorer({"": "gone", "P-1": "Ann"}).restore("P-1") == "Ann"


def test_arguments_are_checked():
    with pytest.raises(TypeError, match="key"):
        _engine.Restorer(["P-1"])
    with pytest.raises(TypeError, match="text"):
        _engine.Restorer({}).restore(b"x")
    with pytest.raises(TypeError, match="display_marker"):
        Redactor(salt=1).redact("手机13812345678").restore("x", display_marker=3)


def test_conversation_restores_every_turns_rewritten_forms():
    conv = Conversation(Redactor(salt=5))
    first = conv.redact("手机13812345678")
    second = conv.redact("邮箱li@corp.cn")
    phone = fake_of(first, "13812345678")
    email = fake_of(second, "li@corp.cn")
    answer = f"{group(phone, 3, 4, sep='-')} / {email.upper()}"
    assert conv.restore(answer) == "13812345678 / li@corp.cn"


# Filler without digits or ASCII letters next to the replacements: the
# tolerant restore must then find exactly what the exact one finds.
FILLER = st.text(
    alphabet=st.sampled_from(list("abcXYZ ,.-:;!?()@_你好，。：ｆｕｌｌＡ－．\u3000\u00a0ⓕ假") + ["é", "Д", "\n"]),
    max_size=40,
)
EXACT_KEY = {"19999000001": "13812345678", "user12345@example.com": "li@corp.cn", "P-00042": "Alice",
             "[PHONE]": "+86 138", "张三": "王伟", "192.0.2.17": "10.1.2.3", "138****5678": "masked"}


@settings(max_examples=300, deadline=None)
@given(st.lists(st.tuples(FILLER, st.sampled_from(sorted(EXACT_KEY))), max_size=12), FILLER)
def test_exact_forms_restore_as_the_exact_restore_does(parts, tail):
    text = "".join(f"{filler} {rep} " for filler, rep in parts) + tail
    assert _engine.Restorer(EXACT_KEY).restore(text) == _core.restore(text, EXACT_KEY)
