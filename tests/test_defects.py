"""Mended corners of the pipeline: empty removals, misbehaving fakers, comma-separated languages."""

import pytest

from quelt_redact import SALT_ENV, Redactor


@pytest.fixture(autouse=True)
def _no_env_salt(monkeypatch):
    monkeypatch.delenv(SALT_ENV, raising=False)


TEXT = "手机13812345678，备用13912345678，邮箱 alice@corp.cn"


def test_remove_with_an_empty_replacement_deletes_every_value():
    r = Redactor(salt=1, strategies={"phone": {"strategy": "remove", "replacement": ""}})
    result = r.redact(TEXT)
    assert result.text.startswith("手机，备用，邮箱 ")
    assert "①" not in result.text
    # Nothing to restore from: the deleted values stay out of the key, the others come back.
    assert set(result.key.values()) == {"alice@corp.cn"}
    assert result.restore(result.text) == "手机，备用，邮箱 alice@corp.cn"
    assert [e.type for e in result.entities].count("phone") == 2


def test_fixed_non_empty_replacement_still_counts_up():
    r = Redactor(salt=1, strategies={"phone": {"strategy": "remove", "replacement": "<X>"}})
    result = r.redact(TEXT)
    assert "手机<X>，备用<X>①" in result.text
    assert result.restore(result.text) == TEXT


def boom(value, rng):
    raise RuntimeError("boom")


@pytest.mark.parametrize(
    "faker, error, message",
    [
        (boom, RuntimeError, "^boom"),
        (lambda v, rng: ("", []), ValueError, "custom faker for type 'phone' returned an empty fake"),
        (lambda v, rng: "19999999999", TypeError, r"must return \(fake, aliases\).*it returned str"),
        (lambda v, rng: ("1", "aliases"), TypeError, "it returned a tuple of 2"),
        (lambda v, rng: ("1", [], 3), TypeError, "it returned a tuple of 3"),
    ],
)
def test_a_faker_that_fails_says_so_in_its_own_terms(faker, error, message):
    with pytest.raises(error, match=message) as info:
        Redactor(salt=1, fakers={"phone": faker}).redact(TEXT)
    assert "faker_reserved" not in str(info.value)
    assert "13812345678" not in str(info.value)


def test_the_faker_exception_is_the_callers_own_object():
    raised = KeyError("mine")

    def faker(value, rng):
        raise raised

    with pytest.raises(KeyError) as info:
        Redactor(salt=1, fakers={"phone": faker}).redact(TEXT)
    assert info.value is raised
    if hasattr(raised, "add_note"):  # Python 3.11 and later
        assert raised.__notes__ == ["raised by the custom faker for type 'phone'"]


def test_a_good_faker_still_works_after_a_failed_call():
    calls = []

    def faker(value, rng):
        calls.append(value)
        if len(calls) == 1:
            raise RuntimeError("first call fails")
        return f"1999{rng.randint(1000000, 9999999)}", []

    r = Redactor(salt=1, fakers={"phone": faker})
    with pytest.raises(RuntimeError):
        r.redact("手机13812345678")
    result = r.redact("手机13812345678")
    assert result.restore(result.text) == "手机13812345678"


@pytest.mark.parametrize("languages", ["zh,en", "zh, en", " zh ,en,", ["zh", "en"], ("zh", "en", "zh")])
def test_languages_accept_the_comma_form(languages):
    assert Redactor(languages=languages).languages == ("zh", "en")


@pytest.mark.parametrize("languages, message", [("", "languages is empty"), ("zh,fr", "unknown language 'fr'"),
                                                (",", "languages is empty")])
def test_languages_errors(languages, message):
    with pytest.raises(ValueError, match=message):
        Redactor(languages=languages)
