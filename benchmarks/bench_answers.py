"""Tolerant restore, streaming restore, leftover report and answer check over
a 1 MB model answer with a 100-entry key of realistic replacements.

The answer mixes English and Chinese prose with the key's replacements every
~12 words, a third of them rewritten the way models write them (regrouped
digits, full-width digits, e-mails in capitals). Figures: MB/s of the whole
call, the exact `_core.restore` beside it, and streaming over token-sized and
larger chunks as a ratio to the whole-text restore of the same answer, fed
chunk by chunk to a RestoreStream and taken through the package's
restore_stream.

Run pinned: taskset -c 3 env PYTHONPATH=build/dev/site python3 benchmarks/bench_answers.py
(the thread figures at the end need more than one CPU: taskset -c 3-6).
"""

import random
import time

from _bench import best_time
from quelt_redact import _core, _engine
from quelt_redact._restoring import _restore_stream

MB = 1 << 20
WORDS = ("the a of to and in is that for it as with was on be by this are or from at "
         "your order shipped yesterday please confirm meeting 我们 已经 收到 您的 信息 会议 安排 在 明天").split()
FULL = str.maketrans("0123456789", "０１２３４５６７８９")


def make_key(n, rng):
    key = {}
    for i in range(n):
        kind = i % 5
        if kind == 0:
            rep = f"19999{rng.randrange(10**6):06}"
        elif kind == 1:
            rep = f"user{rng.randrange(1000, 99999)}@example.com"
        elif kind == 2:
            rep = f"999{rng.randrange(10**14):014}{rng.choice('0123456789X')}"
        elif kind == 3:
            rep = f"999999{rng.randrange(10**10):010}"
        else:
            rep = f"P-{i:05}"
        key[rep] = f"original {i}"
    return key


def rewrite(rep, rng):
    r = rng.random()
    if rep.startswith("1999") and r < 0.5:
        return f"{rep[:3]} {rep[3:7]} {rep[7:]}" if r < 0.25 else rep.translate(FULL)
    if "@" in rep and r < 0.3:
        return rep.upper()
    if rep.startswith("999999") and r < 0.3:
        return " ".join(rep[i : i + 4] for i in range(0, 16, 4))
    return rep


def make_answer(key, rng, size=MB):
    reps = list(key)
    parts, n = [], 0
    while n < size:
        w = rewrite(rng.choice(reps), rng) if rng.random() < 0.08 else rng.choice(WORDS)
        parts.append(w)
        n += len(w.encode()) + 1
    return " ".join(parts)


def chunks_of(text, rng, lo, hi):
    out, i = [], 0
    while i < len(text):
        n = rng.randint(lo, hi)
        out.append(text[i : i + n])
        i += n
    return out


def mbps(seconds, nbytes):
    return nbytes / MB / seconds


def main():
    rng = random.Random(14)
    key = make_key(100, rng)
    answer = make_answer(key, rng)
    nbytes = len(answer.encode())
    sent = [make_answer(key, random.Random(1), size=4096)]

    t0 = time.perf_counter()
    restorer = _engine.Restorer(key, None, sent)
    build = time.perf_counter() - t0
    whole = best_time(lambda: restorer.restore(answer), repeat=7)
    exact = best_time(lambda: _core.restore(answer, key), repeat=7)
    report = best_time(lambda: restorer.report(answer), repeat=3)
    check = best_time(lambda: restorer.check(sent[0], answer, True), repeat=3)
    restored = restorer.restore(answer)
    print(f"1 MB answer ({nbytes:,} bytes), key of {len(key)} entries; compiling the key: {build * 1e3:.2f} ms")
    print(f"  tolerant restore (_engine.Restorer.restore)  {mbps(whole, nbytes):8.1f} MB/s  {whole * 1e3:7.2f} ms")
    print(f"  exact restore (_core.restore), reference     {mbps(exact, nbytes):8.1f} MB/s  {exact * 1e3:7.2f} ms"
          f"  (tolerant / exact time {whole / exact:.2f}x)")
    print(f"  restore report (leftovers, reserved values)  {mbps(report, nbytes):8.1f} MB/s  {report * 1e3:7.2f} ms")
    print(f"  answer check                                 {mbps(check, nbytes):8.1f} MB/s  {check * 1e3:7.2f} ms")
    _, put_back, left, _, _ = restorer.report(answer)
    exact_count = sum(answer.count(r) for r in key)  # the key's replacements share no text
    print(f"  put back: {put_back:,} replacements (as written: {exact_count:,}; the rest rewritten); "
          f"{len(left)} leftovers")

    for lo, hi, label in ((1, 8, "token-sized chunks (1-8 chars)"), (64, 512, "chunks of 64-512 chars")):
        chunks = chunks_of(answer, random.Random(2), lo, hi)

        def stream():
            s = restorer.stream()
            out = [s.feed(c) for c in chunks]
            out.append(s.finish())
            return out

        def calls_only():
            s = restorer.stream()
            for _ in chunks:
                s.held()

        def package():
            # what Redaction.restore_stream runs: every piece, as a consumer takes them
            return list(_restore_stream(restorer, chunks))

        assert "".join(stream()) == restored
        assert "".join(package()) == restored
        t = best_time(stream, repeat=3)
        t_pkg = best_time(package, repeat=3)
        floor = best_time(calls_only, repeat=3)
        print(f"  streaming, {label:<32} {mbps(t, nbytes):8.1f} MB/s  {t * 1e3:7.2f} ms  "
              f"({len(chunks):,} chunks; {t / whole:.1f}x the whole-text restore, "
              f"{t / len(chunks) * 1e6:.2f} us per chunk, of which {floor / len(chunks) * 1e6:.2f} us "
              f"is the Python loop and a native no-op call)")
        print(f"    through restore_stream (the package)     {mbps(t_pkg, nbytes):8.1f} MB/s  {t_pkg * 1e3:7.2f} ms  "
              f"({t_pkg / whole:.1f}x the whole-text restore, {t_pkg / len(chunks) * 1e6:.2f} us per chunk)")


def threads(counts=(1, 2, 4)):
    """Aggregate restore throughput with several threads (the lock is released while restoring)."""
    import os
    import threading

    rng = random.Random(14)
    key = make_key(100, rng)
    answer = make_answer(key, rng)
    restorer = _engine.Restorer(key)
    nbytes = len(answer.encode())
    cpus = len(os.sched_getaffinity(0))
    print(f"threads restoring 1 MB each, 8 rounds ({cpus} CPUs allowed):")
    base = None
    for n in counts:
        def run():
            ts = [threading.Thread(target=lambda: [restorer.restore(answer) for _ in range(8)]) for _ in range(n)]
            for t in ts:
                t.start()
            for t in ts:
                t.join()
        t = best_time(run, repeat=3)
        rate = n * 8 * nbytes / MB / t
        base = base or rate
        print(f"  {n} thread(s): {rate:8.1f} MB/s in all ({rate / base:.2f}x one thread)")


if __name__ == "__main__":
    main()
    threads()
