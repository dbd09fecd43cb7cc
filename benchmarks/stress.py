"""Stress run (`make stress`): memory over many calls, threads against one
thread, a large log and pathological inputs. Prints one table.

    python benchmarks/stress.py [--calls N] [--log-mb N] [--patho-mb N] [--threads N]

Each part runs in a subprocess of its own, so that its peak resident memory
is its own. Wall times are for orientation only: the machine is shared.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import threading
import time

SALT = b"stress-salt"
SPECIALS = ("13812345678", "alice@corp.cn", "4111 1111 1111 1111", "110101199003071234", "192.168.1.10",
            "+49 30 12345678", "(415) 555-2671", "bob.smith@example.org", "00:1A:2B:3C:4D:5E")


def rss_mb() -> float:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def peak_mb() -> float:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def log_text(size: int, seed: int = 7) -> str:
    """Log lines with personal data in about one line of three, `size` UTF-8 bytes."""
    rng = random.Random(seed)
    lines, n = [], 0
    while n < size:
        ts = f"2026-12-{rng.randint(1, 28):02d}T{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:00Z"
        if rng.random() < 0.33:
            line = f"{ts} INFO user contact {rng.choice(SPECIALS)} 客户电话 1{rng.randint(3, 9)}{rng.randint(0, 10**9 - 1):09d} ok"
        else:
            line = f"{ts} DEBUG request id={rng.randint(0, 10**6)} path=/api/v1/items status=200 took={rng.randint(1, 999)}ms"
        lines.append(line)
        n += len(line.encode()) + 1
    return "\n".join(lines) + "\n"


# ---- parts (each prints one JSON object) ----


def part_rss(calls: int) -> dict:
    from quelt_redact import Redactor, _core, _engine

    text = "客户 13812345678 mail alice@corp.cn card 4111 1111 1111 1111 at 192.168.1.10"
    shared = _core.builtin_patterns("shared") + _core.builtin_patterns("zh")
    key = {"19999171214": "13812345678", "user1@example.com": "alice@corp.cn"}
    redactor = Redactor(salt=SALT, languages=("zh",))
    redaction = redactor.redact(text)
    ents = list(redaction.entities)
    info = {e.type: {"strategy": "pseudonym"} for e in ents}
    entries = {
        "match_patterns": lambda: _core.match_patterns(text, shared),
        "match_patterns_reporting": lambda: _engine.match_patterns_reporting(text, shared),
        "normalize_text": lambda: _core.normalize_text(text + "１２３\u200b"),
        "detect_languages": lambda: _core.detect_languages(text),
        "replace": lambda: _core.replace(text, ents, salt=SALT, type_info=info, keep_whitelist=set()),
        "restore": lambda: _core.restore(redaction.text, key),
        "check_restore_safety": lambda: _core.check_restore_safety(redaction.text, redaction.text, key),
        "Redactor.redact": lambda: redactor.redact(text),
        "Redaction.restore": lambda: redaction.restore(redaction.text),
    }
    out = {}
    for name, fn in entries.items():
        # The pipeline is ~50x slower per call than one native entry: a tenth of the calls.
        n = calls // 10 if name.startswith("Red") else calls
        warm = max(n // 10, 1)
        for _ in range(warm):
            fn()
        before = rss_mb()
        t0 = time.perf_counter()
        for _ in range(n - warm):
            fn()
        out[name] = {"calls": n, "growth_mb": round(rss_mb() - before, 2), "seconds": round(time.perf_counter() - t0, 1)}
    return out


def part_threads(threads: int, rounds: int) -> dict:
    from quelt_redact import Redactor

    rng = random.Random(3)
    texts = [log_text(rng.randint(200, 4000), seed=i) for i in range(64)]
    redactor = Redactor(salt=SALT, strategies={"email": "pseudonym", "phone": "realistic"})

    def result(t):
        r = redactor.redact(t)
        return r.text, dict(r.key), r.restore(r.text)

    want = [result(t) for t in texts]
    t0 = time.perf_counter()
    for t in texts * rounds:
        result(t)
    single = time.perf_counter() - t0
    mismatches, errors = [0], []

    def work(offset):
        try:
            order = list(range(len(texts))) * rounds
            random.Random(offset).shuffle(order)
            for i in order:
                if result(texts[i]) != want[i]:
                    mismatches[0] += 1
        except Exception as exc:  # reported in the table
            errors.append(repr(exc))

    pool = [threading.Thread(target=work, args=(n,)) for n in range(threads)]
    t0 = time.perf_counter()
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    many = time.perf_counter() - t0
    return {"threads": threads, "calls": threads * len(texts) * rounds, "mismatches": mismatches[0],
            "errors": errors[:3], "single_s": round(single, 2), "threads_s": round(many, 2),
            "round_trips_ok": all(w[2] == t for w, t in zip(want, texts))}


def part_log(mb: int) -> dict:
    import gc

    from _bench import peak_rss_since_reset_mb, reset_peak_rss

    from quelt_redact import Redactor

    # Written to a file in 1 MB pieces and read back; the peak starts afresh
    # after that, so neither the generator nor the reading counts.
    with tempfile.TemporaryFile("w+b") as f:
        for i in range(mb):
            f.write(log_text(2**20, seed=i).encode())
        f.seek(0)
        text = f.read().decode()
    size = len(text.encode()) / 2**20
    gc.collect()
    reset_peak_rss()
    start = rss_mb()
    t0 = time.perf_counter()
    redaction = Redactor(salt=SALT).redact(text)
    redact_s = time.perf_counter() - t0
    redact_peak = peak_rss_since_reset_mb()
    reset_peak_rss()
    before_restore = rss_mb()
    t0 = time.perf_counter()
    restored = redaction.restore(redaction.text)
    restore_s = time.perf_counter() - t0
    restore_peak = peak_rss_since_reset_mb()
    ok = restored == text
    # The three strs the run holds at the end (input, redacted, restored) on their own.
    strs = (sys.getsizeof(text) + sys.getsizeof(redaction.text) + sys.getsizeof(restored)) / 2**20
    peak = max(redact_peak, restore_peak)
    return {"input_mb": round(size, 1), "entities": len(redaction.entities), "round_trip": ok,
            "redact_s": round(redact_s, 1), "restore_s": round(restore_s, 1),
            "peak_mb": round(peak, 1), "start_mb": round(start, 1), "peak_ratio": round(peak / size, 2),
            "redact_growth": round((redact_peak - start) / size, 2),
            "restore_growth": round((restore_peak - before_restore) / size, 2), "strs_mb": round(strs, 1)}


def part_patho(mb: int, name: str) -> dict:
    from quelt_redact import Redactor

    n = mb * 2**20
    texts = {
        "my": "my " * (n // 3),
        "ones": "1" * n,
        "at": "@" * n,
        "cjk-ascii": "中a" * (n // 4),
    }
    text = texts[name]
    t0 = time.perf_counter()
    redaction = Redactor(salt=SALT, languages=("zh", "en")).redact(text)
    redact_s = time.perf_counter() - t0
    ok = redaction.restore(redaction.text) == text
    return {"input_mb": round(len(text.encode()) / 2**20, 1), "redact_s": round(redact_s, 1), "round_trip": ok,
            "limited": list(redaction.limited_patterns), "peak_mb": round(peak_mb(), 1)}


PARTS = {"rss": part_rss, "threads": part_threads, "log": part_log, "patho": part_patho}


def run_part(*args: str) -> dict:
    done = subprocess.run([sys.executable, __file__, "--part", *args], capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": (done.stderr.strip().splitlines() or [f"exit {done.returncode}"])[-1]}
    return json.loads(done.stdout)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calls", type=int, default=1_000_000, help="calls per native entry (pipeline: a tenth)")
    parser.add_argument("--threads", type=int, default=16)
    parser.add_argument("--log-mb", type=int, default=100)
    parser.add_argument("--patho-mb", type=int, default=10)
    parser.add_argument("--part", nargs="+", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.part:
        name, *rest = opts.part
        fn = PARTS[name]
        args = [int(a) if a.isdigit() else a for a in rest]
        print(json.dumps(fn(*args)))
        return 0

    rows: list[tuple[str, str, str]] = []
    failed = False

    def row(check: str, measured: str, ok: bool) -> None:
        nonlocal failed
        failed = failed or not ok
        rows.append((check, measured, "ok" if ok else "FAILED"))
        print(f"  {check}: {measured}", file=sys.stderr, flush=True)

    rss = run_part("rss", str(opts.calls))
    if "error" in rss:
        row("RSS over many calls", rss["error"], False)
    for name, r in rss.items() if "error" not in rss else ():
        row(f"RSS growth, {r['calls']:,} calls of {name}", f"{r['growth_mb']:+.1f} MB ({r['seconds']} s)",
            r["growth_mb"] < 10)
    th = run_part("threads", str(opts.threads), "3")
    if "error" in th:
        row(f"{opts.threads} threads vs one", th["error"], False)
    else:
        row(f"{th['threads']} threads vs one thread, {th['calls']:,} redactions",
            f"{th['mismatches']} mismatches, {len(th['errors'])} errors "
            f"({th['single_s']} s one thread, {th['threads_s']} s threads)",
            th["mismatches"] == 0 and not th["errors"] and th["round_trips_ok"])
    lg = run_part("log", str(opts.log_mb))
    if "error" in lg:
        row(f"{opts.log_mb} MB log redact+restore", lg["error"], False)
    else:
        row(f"{lg['input_mb']} MB log redact+restore",
            f"round trip {'ok' if lg['round_trip'] else 'BROKEN'}, {lg['entities']:,} entities, "
            f"{lg['redact_s']} s + {lg['restore_s']} s, peak RSS {lg['peak_mb']:.0f} MiB = {lg['peak_ratio']}x input "
            f"(the target figure; {lg['start_mb']:.0f} MiB before, the three strs {lg['strs_mb']:.0f} MiB); "
            f"growth during redact {lg['redact_growth']}x, during restore {lg['restore_growth']}x",
            lg["round_trip"] and lg["peak_ratio"] <= 5)
    for name in ("my", "ones", "at", "cjk-ascii"):
        p = run_part("patho", str(opts.patho_mb), name)
        if "error" in p:
            row(f"{opts.patho_mb} MB of {name!r}", p["error"], False)
            continue
        row(f"{p['input_mb']} MB of {name!r} redact+restore",
            f"{p['redact_s']} s, peak RSS {p['peak_mb']:.0f} MB, gave up: {p['limited'] or 'none'}",
            p["round_trip"] and not p["limited"])

    widths = [max(len(r[i]) for r in [("CHECK", "MEASURED", "RESULT"), *rows]) for i in range(3)]
    for r in [("CHECK", "MEASURED", "RESULT"), *rows]:
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
