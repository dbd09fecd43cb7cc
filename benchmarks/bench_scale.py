"""How Redactor.redact scales: text size, a huge log, memory, threads, long conversations.

Each figure runs in a fresh child process where memory is measured, so that
one figure's peak does not hide another's. Pin the run, for example:

    PYTHONPATH=build/engine/site taskset -c 2-9 python benchmarks/bench_scale.py

Figures: seconds for 1 MB and 10 MB of bench_pipeline's mixed text (written to
a file by one child, read by another; best of several calls) and their ratio;
the peak RSS of that 10 MB call, and its growth over the RSS before it; a log of unique values (100 MB, or --log-mb) completes, with its time
and peak RSS; peak RSS of a 10 MB text over its size; redact_many and a thread
pool on 1, 2, 4 and 8 threads over the CPUs this process may use; a
Conversation over 1,000 support tickets against redacting each on its own.

Run: python benchmarks/bench_scale.py [--quick] [--log-mb N] [--only NAME]
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def child(name, *args):
    """Runs figure `name` in a fresh interpreter; returns its JSON result."""
    out = subprocess.run(
        [sys.executable, os.path.abspath(__file__), "--child", name, *map(str, args)],
        capture_output=True, text=True, check=True,
    )
    return json.loads(out.stdout.strip().splitlines()[-1])


def _peak_mb():
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def fig_write(mb, path):
    """Writes bench_pipeline's mixed text of `mb` MB to path, so that the
    figure which reads it carries none of the generator's garbage."""
    sys.path.insert(0, HERE)
    from bench_pipeline import generate

    with open(path, "w", encoding="utf-8") as f:
        f.write(generate(int(mb * 1_000_000)))
    return {}


def fig_size(path, repeat):
    sys.path.insert(0, HERE)
    import gc

    from _bench import peak_rss_since_reset_mb, reset_peak_rss, rss_now_mb

    from quelt_redact import Redactor

    def read(n=-1):
        with open(path, encoding="utf-8") as f:
            return f.read(n)

    redactor = Redactor(salt=b"bench", languages=["zh", "en"])
    redactor.redact(read(10_000))
    text = read()
    gc.collect()
    reset_peak_rss()
    before = rss_now_mb()
    t0 = time.perf_counter()
    result = redactor.redact(text)
    times = [time.perf_counter() - t0]
    peak = peak_rss_since_reset_mb()
    out = {"bytes": len(text.encode()), "entities": len(result.entities), "rss_mb": peak,
           "rss_before_mb": before, "growth_mb": peak - before}
    del result, text
    for _ in range(repeat - 1):
        text = read()  # a fresh str each time: none has a UTF-8 copy cached from an earlier call
        t0 = time.perf_counter()
        redactor.redact(text)
        times.append(time.perf_counter() - t0)
        del text
    out["seconds"] = min(times)
    return out


def fig_log(mb):
    from quelt_redact import Redactor

    lines, size, i = [], 0, 0
    while size < mb * 1_000_000:
        line = (f"2026-12-24T10:{i // 60 % 60:02d}:{i % 60:02d} login ok user=u{i} "
                f"ip=10.{i // 65536 % 256}.{i // 256 % 256}.{i % 256} mail=user{i}@corp{i % 97}.com")
        lines.append(line)
        size += len(line) + 1
        i += 1
    text = "\n".join(lines)
    del lines
    t0 = time.perf_counter()
    result = Redactor(salt=b"bench", languages=["en"]).redact(text)
    seconds = time.perf_counter() - t0
    return {"seconds": seconds, "bytes": len(text), "replacements": len(result.key),
            "warnings": [str(w) for w in result.warnings], "rss_mb": _peak_mb()}


def fig_threads():
    sys.path.insert(0, HERE)
    from concurrent.futures import ThreadPoolExecutor

    from bench_pipeline import generate

    from quelt_redact import Redactor

    texts = [generate(20_000, seed=i) for i in range(400)]
    size = sum(len(t.encode()) for t in texts)
    redactor = Redactor(salt=b"bench", languages=["zh", "en"])
    out = {"cpus": len(os.sched_getaffinity(0))}
    for n in (1, 2, 4, 8):
        t0 = time.perf_counter()
        redactor.redact_many(texts, threads=n)
        many = time.perf_counter() - t0
        with ThreadPoolExecutor(n) as pool:
            t0 = time.perf_counter()
            list(pool.map(redactor.redact, texts))
            mapped = time.perf_counter() - t0
        out[str(n)] = {"redact_many_mb_s": size / many / 1e6, "pool_map_mb_s": size / mapped / 1e6}
    return out


def fig_conversation(n):
    sys.path.insert(0, HERE)
    from bench_peers import corpus

    from quelt_redact import Conversation, Redactor

    tickets = [m for m in corpus(4_000_000, seed=7) if m.startswith("Ticket")][:n]
    redactor = Redactor(salt=b"bench")
    redactor.redact(tickets[0])
    t0 = time.perf_counter()
    for t in tickets:
        redactor.redact(t)
    independent = time.perf_counter() - t0
    conv = Conversation(redactor)
    t0 = time.perf_counter()
    for t in tickets:
        conv.redact(t)
    together = time.perf_counter() - t0
    return {"tickets": len(tickets), "independent_s": independent, "conversation_s": together,
            "key_entries": len(conv.key)}


def _number_or_text(a):
    for kind in (int, float):
        try:
            return kind(a)
        except ValueError:
            pass
    return a


def main():
    if "--child" in sys.argv:
        i = sys.argv.index("--child")
        name, args = sys.argv[i + 1], [_number_or_text(a) for a in sys.argv[i + 2:]]
        print(json.dumps(globals()["fig_" + name](*args)))
        return
    quick = "--quick" in sys.argv
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
    log_mb = int(sys.argv[sys.argv.index("--log-mb") + 1]) if "--log-mb" in sys.argv else (10 if quick else 100)
    if only in (None, "size"):
        import tempfile

        with tempfile.TemporaryDirectory() as tmp:
            paths = {mb: os.path.join(tmp, f"mixed-{mb}mb.txt") for mb in (1, 10)}
            for mb, path in paths.items():
                child("write", mb, path)
            # Best of several calls, each on a fresh str; memory from the first.
            small, big = child("size", paths[1], 3 if quick else 7), child("size", paths[10], 2 if quick else 3)
        print(f"1 MB: {small['seconds']:.3f} s ({small['bytes'] / small['seconds'] / 1e6:.1f} MB/s)   "
              f"10 MB: {big['seconds']:.3f} s ({big['bytes'] / big['seconds'] / 1e6:.1f} MB/s)   "
              f"ratio 10 MB / 1 MB: {big['seconds'] / small['seconds']:.1f}x (linear: 10x)")
        mib = big["bytes"] / 2**20
        print(f"peak RSS on 10 MB (the target figure): {big['rss_mb']:.0f} MiB = {big['rss_mb'] / mib:.1f}x the input, "
              f"of which {big['rss_before_mb']:.0f} MiB before the call (interpreter, tables, the input str); "
              f"growth during the call {big['growth_mb']:.0f} MiB = {big['growth_mb'] / mib:.1f}x "
              f"({big['entities']} entities)")
    if only in (None, "log"):
        log = child("log", log_mb)
        print(f"{log['bytes'] / 1e6:.0f} MB log of unique values: {log['seconds']:.1f} s, "
              f"{log['replacements']} replacements, peak RSS {log['rss_mb']:.0f} MB "
              f"({log['rss_mb'] * 1e6 / log['bytes']:.1f}x); warnings: {log['warnings']}")
    if only in (None, "threads"):
        th = child("threads")
        one = th["1"]
        print(f"threads (CPUs available: {th['cpus']}):")
        for n in ("1", "2", "4", "8"):
            r = th[n]
            print(f"  {n} threads: redact_many {r['redact_many_mb_s']:6.1f} MB/s "
                  f"({r['redact_many_mb_s'] / one['redact_many_mb_s']:.2f}x), "
                  f"pool.map(redact) {r['pool_map_mb_s']:6.1f} MB/s ({r['pool_map_mb_s'] / one['pool_map_mb_s']:.2f}x)")
    if only in (None, "conversation"):
        c = child("conversation", 1000)
        print(f"Conversation over {c['tickets']} tickets: {c['conversation_s']:.2f} s against "
              f"{c['independent_s']:.2f} s independent ({c['conversation_s'] / c['independent_s']:.2f}x), "
              f"{c['key_entries']} key entries")


if __name__ == "__main__":
    main()
