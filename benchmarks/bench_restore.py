"""Restore, safety check and reserved-range scanner over a 1 MB model answer.

Prints time per MB and throughput for each, with Python's `re` doing the same
work on the same text side by side (the escaped alternation of the key,
longest first, as one `sub`; the scanner's combined pattern as one
`finditer`). Where `re` would take too long on the whole megabyte it runs on
a slice and its figures are scaled per MB (marked "slice").

Run: PYTHONPATH=build/dev/site python3 benchmarks/bench_restore.py
"""

import random
import re
import time

from _bench import best_time, peak_python_bytes
from quelt_redact import _core

MB = 1 << 20
ESCAPED = set("#$()*+.?[\\]^{|}")
WORDS = (
    "the a of to and in is that for it as with was on be by this are or from at "
    "your order shipped yesterday please confirm meeting 我们 已经 收到 您的 信息 会议 安排 在 明天"
).split()


def escape(s):
    return "".join("\\" + c if c in ESCAPED else c for c in s)


def make_key(n):
    """Replacements of several kinds: codes, labels, fake phones, names."""
    key = {}
    for i in range(n):
        kind = i % 4
        if kind == 0:
            rep = f"P-{i:06}"
        elif kind == 1:
            rep = f"[ORG_{i}]"
        elif kind == 2:
            rep = f"(555) 555-{i:07}"
        else:
            rep = f"张{i:06}"
        key[rep] = f"original {i}"
    return key


def make_answer(key, size=MB, seed=7, words=WORDS):
    """Prose with a replacement every ~12 words, drawn from the first 100 entries."""
    rng = random.Random(seed)
    reps = list(key)[:100]
    parts, n = [], 0
    while n < size:
        w = rng.choice(reps) if rng.random() < 0.08 else rng.choice(words)
        parts.append(w)
        n += len(w.encode()) + 1
    return " ".join(parts).encode()[:size].decode("utf-8", "ignore")


def per_mb(seconds, nbytes):
    return seconds * MB / nbytes


def row(label, seconds_per_mb, extra=""):
    print(f"  {label:<38} {seconds_per_mb * 1e3:9.2f} ms/MB {1 / seconds_per_mb:9.1f} MB/s {extra}")


def re_general_pass(text, key, budget=5.0):
    """Seconds per MB of re.sub with the key's alternation, or None if it does not compile."""
    alt = "|".join(escape(r) for r in sorted(key, key=lambda r: -len(r.encode())))
    re.purge()  # time the compile, not the module's cache
    t = time.perf_counter()
    try:
        pattern = re.compile(alt)
    except (re.error, RecursionError, OverflowError, MemoryError):
        return None, None, False
    compile_s = time.perf_counter() - t
    # Probe on 16 KB to decide whether the whole text fits the time budget.
    probe = text[: 16 * 1024]
    t = time.perf_counter()
    pattern.sub(lambda m: key[m.group(0)], probe)
    probe_s = per_mb(time.perf_counter() - t, len(probe.encode()))
    nbytes = len(text.encode())
    sliced = probe_s * nbytes / MB > budget
    sample = text if not sliced else text[: max(16 * 1024, int(len(text) * budget / (probe_s * nbytes / MB)))]
    seconds = best_time(lambda: pattern.sub(lambda m: key[m.group(0)], sample), repeat=1 if sliced else 3)
    return per_mb(seconds, len(sample.encode())), compile_s, sliced


def bench_restore(label, words, sizes):
    print(f"restore ({label} 1 MB answer: general pass and marker-run pass)")
    base = make_key(100)
    text = make_answer(base, words=words)
    double = text + make_answer(base, seed=8, words=words)
    nbytes = len(text.encode())
    results = {}
    for n in sizes:
        key = make_key(n)
        assert _core.restore(text, key) == _core.restore(text, base)  # same text, same result
        whole = best_time(lambda: _core.restore(text, key), repeat=7)
        whole2 = best_time(lambda: _core.restore(double, key), repeat=7)
        # The second megabyte costs only the scan: building the matcher and
        # converting the key are paid once per call.
        scan = max(whole2 - whole, 1e-9) * MB / (len(double.encode()) - nbytes)
        build = max(whole - scan * nbytes / MB, 0.0)
        results[n] = (per_mb(whole, nbytes), scan)
        re_mb, re_compile, sliced = re_general_pass(text, key)
        mem = peak_python_bytes(lambda: _core.restore(text, key))
        print(f" key of {n:,} entries (key conversion and matcher: {build * 1e3:.1f} ms per call)")
        row("quelt restore, whole call", per_mb(whole, nbytes), f"peak Python memory {mem / MB:.1f} MB")
        row("quelt restore, scan (per further MB)", scan)
        if re_mb is None:
            print("  re.sub alternation                     does not compile")
        else:
            row("re.sub alternation" + (" (slice)" if sliced else ""), re_mb,
                f"compile {re_compile * 1e3:.0f} ms")
            print(f"  ratio re / quelt: whole call {re_mb / per_mb(whole, nbytes):.1f}x, "
                  f"scan {re_mb / scan:.1f}x")
    for n in sizes[1:]:
        print(f" key {n:,} vs 100 over the same text: whole call {results[n][0] / results[100][0]:.2f}x, "
              f"scan {results[n][1] / results[100][1]:.2f}x")


def bench_safety_and_scanner():
    key = make_key(10_000)
    redacted = make_answer(key, seed=1)
    rng = random.Random(3)
    fabricated = ["(555) 555-0142", "192.0.2.17", "张三", "John Doe", "a@example.com", "send it"]
    output = make_answer(key, seed=2)
    words = output.split(" ")
    for i in range(0, len(words), 200):
        words[i] = rng.choice(fabricated)
    output = " ".join(words)
    nbytes = len(output.encode())

    print("check_restore_safety (1 MB input and 1 MB output, key of 10,000 entries)")
    t = best_time(lambda: _core.check_restore_safety(redacted, output, key))
    row("quelt check_restore_safety", per_mb(t, nbytes), f"({len(_core.check_restore_safety(redacted, output, key))} warnings)")

    print("scan_for_pollution (1 MB output)")
    t = best_time(lambda: _core.scan_for_pollution(output))
    combined = re.compile("|".join(f"(?P<{n}>{r})" for n, r in _core.reserved_range_patterns()))
    t_re = best_time(lambda: [(m.start(), m.end(), m.lastgroup) for m in combined.finditer(output)])
    row("quelt scan_for_pollution", per_mb(t, nbytes), f"({len(_core.scan_for_pollution(output))} findings)")
    row("re.finditer combined pattern", per_mb(t_re, nbytes), f"quelt {t_re / t:.1f}x faster")
    names = {"person_zh": [f"名字{i:05}" for i in range(10_000)]}
    t = best_time(lambda: _core.scan_for_pollution(output, names))
    row("quelt scan, 10,000-name override", per_mb(t, nbytes))
    cjk = "我们已经收到您的信息，会议安排在明天。" * (MB // 57)
    t = best_time(lambda: _core.scan_for_pollution(cjk))
    row("quelt scan, Chinese-only text", per_mb(t, len(cjk.encode())))


if __name__ == "__main__":
    bench_restore("mixed English and Chinese", WORDS, (100, 10_000, 100_000))
    bench_restore("English-only", [w for w in WORDS if w.isascii()], (100, 100_000))
    bench_safety_and_scanner()
