"""One Redactor shared by many threads, and redact_many, give what one thread gives."""

from concurrent.futures import ThreadPoolExecutor

import pytest
from test_engine_differential import CONFIGS, TEXTS

from quelt_redact import Redactor


def _view(r):
    return r.text, list(r.key.items()), dict(r.aliases), r.entities, r.warnings, r.languages


@pytest.mark.parametrize("config", ["defaults", "strategies", "extras"])
def test_shared_redactor_under_threads_matches_one_thread(config):
    redactor = Redactor(**CONFIGS[config])
    texts = [t for t in TEXTS if t] * 3
    expected = [_view(redactor.redact(t)) for t in texts]
    with ThreadPoolExecutor(max_workers=8) as pool:
        got = list(pool.map(lambda t: _view(redactor.redact(t)), texts))
    assert got == expected
    for threads in (None, 1, 3):
        assert [_view(r) for r in redactor.redact_many(texts, threads=threads)] == expected


def test_redact_many_keeps_order_and_handles_nothing():
    redactor = Redactor(salt=2)
    assert redactor.redact_many([]) == []
    texts = ["手机13812345678", "", "bob@corp.com", "手机13812345678"]
    results = redactor.redact_many(iter(texts), threads=2)
    assert [r.text for r in results] == [redactor.redact(t).text for t in texts]
    assert [r.restore(r.text) for r in results] == texts


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-1, ValueError), (True, ValueError), ("2", ValueError)])
def test_redact_many_checks_threads(threads, error):
    with pytest.raises(error, match="threads must be a positive int"):
        Redactor(salt=1).redact_many(["x"], threads=threads)


def test_redact_many_rejects_non_text():
    with pytest.raises(TypeError, match="a text must be a str"):
        Redactor(salt=1).redact_many(["ok", b"bytes"])


def test_failing_custom_faker_under_threads_raises_its_error():
    def broken(value, rng):
        raise RuntimeError("faker down")

    redactor = Redactor(salt=1, fakers={"email": broken})
    with pytest.raises(RuntimeError, match="faker down"):
        redactor.redact_many([f"mail u{i}@corp.com" for i in range(20)], threads=4)
