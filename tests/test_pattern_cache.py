"""The compiled-pattern cache: bounded by bytes, least recently used out,
correct under threads that compile and match at once."""

import threading

from quelt_redact import _engine


def match(text, pattern):
    return [(m.text, m.start, m.end) for m in _engine.match_patterns_reporting(text, [{"type": "t", "pattern": pattern}])[0]]


def distinct(i):
    return f"ID{i}-(?:\\d{{2,4}}|[a-z]+)X"


def test_distinct_patterns_stay_within_the_bound_and_evicted_ones_still_match():
    _, _, bound = _engine.pattern_cache_stats()
    hot = r"(?<!\d)1[3-9]\d{9}(?!\d)"
    assert match("tel 13812345678", hot) == [("13812345678", 4, 15)]
    sizes = []
    i = 0
    while True:
        _engine.match_patterns_reporting("x", [{"type": "t", "pattern": distinct(i)}])
        if i % 500 == 0:
            # The pattern in steady use is never the least recently used one.
            assert match("tel 13812345678", hot) == [("13812345678", 4, 15)]
            entries, size, _ = _engine.pattern_cache_stats()
            sizes.append(entries)
            assert size <= bound
            if len(sizes) > 3 and sizes[-1] <= sizes[-3]:
                break  # full: inserting now evicts
        i += 1
        assert i < 500_000, "the cache never filled"
    # The first patterns were dropped; compiled again they give the same matches.
    assert match("ID0-12X ID0-abcX", distinct(0)) == [("ID0-12X", 0, 7), ("ID0-abcX", 8, 16)]


def test_threads_compiling_and_matching_at_once_agree_with_one_thread():
    patterns = [distinct(1_000_000 + i) for i in range(400)]
    texts = [f"ID{1_000_000 + i}-{i % 97:02d}X and ID{1_000_000 + i}-abX" for i in range(400)]
    want = [match(t, p) for t, p in zip(texts, patterns)]
    errors = []

    def work(offset):
        try:
            for round_ in range(3):
                for k in range(len(patterns)):
                    j = (k * 7 + offset + round_) % len(patterns)
                    # Fresh patterns keep the cache inserting and evicting while others match.
                    _engine.match_patterns_reporting("x", [{"type": "t", "pattern": distinct(2_000_000 + offset * 10_000 + k)}])
                    if match(texts[j], patterns[j]) != want[j]:
                        errors.append(j)
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
