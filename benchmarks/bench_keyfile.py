"""Key file size against input size, through the command line.

Writes N MB of input (bench_pipeline's mixed Chinese/English text, or a log
of unique values), runs `quelt-redact redact FILE --key-out KEY` on it in a
fresh process and prints the input, output and key sizes with the time,
then the time of `quelt-redact restore --key KEY` on a short answer (the
first 10,000 characters of the redacted output), which loads the key.
Run it against two builds, pinned, to compare key formats:

    PYTHONPATH=build/<b>-rel/site taskset -c 5 python3 benchmarks/bench_keyfile.py --mb 48 --kind mixed

Run: python benchmarks/bench_keyfile.py [--mb N] [--kind mixed|log] [--dir DIR]
"""

import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def log_text(size, seed=5):
    rng = random.Random(seed)
    lines, n, i = [], 0, 0
    while n < size:
        line = (f"2026-12-24T10:{i // 60 % 60:02d}:{i % 60:02d} login user=u{i} "
                f"ip=10.{i // 65536 % 256}.{i // 256 % 256}.{i % 256} mail=user{i}@corp{i % 97}.com "
                f"tel=1{rng.randint(3, 9)}{rng.randint(0, 10**9 - 1):09d}")
        lines.append(line)
        n += len(line.encode()) + 1
        i += 1
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--kind", choices=["mixed", "log"], default="mixed")
    ap.add_argument("--dir", default=None)
    args = ap.parse_args()
    size = int(args.mb * 1_000_000)
    if args.kind == "mixed":
        sys.path.insert(0, HERE)
        from bench_pipeline import generate

        text = generate(size)
    else:
        text = log_text(size)
    with tempfile.TemporaryDirectory(dir=args.dir) as tmp:
        src, key, out = (os.path.join(tmp, n) for n in ("input.txt", "key.json", "redacted.txt"))
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        env = {**os.environ, "QUELT_REDACT_PSEUDONYM_SALT": "bench"}
        t0 = time.perf_counter()
        with open(out, "wb") as redacted:
            subprocess.run([sys.executable, "-m", "quelt_redact", "redact", src, "--key-out", key],
                           stdout=redacted, env=env, check=True)
        seconds = time.perf_counter() - t0
        answer = os.path.join(tmp, "answer.txt")
        with open(out, encoding="utf-8") as f, open(answer, "w", encoding="utf-8") as g:
            g.write(f.read(10_000))
        t0 = time.perf_counter()
        with open(answer, "rb") as f:
            subprocess.run([sys.executable, "-m", "quelt_redact", "restore", "--key", key], stdin=f,
                           stdout=subprocess.DEVNULL, env=env, check=False)
        restore_seconds = time.perf_counter() - t0
        with open(key, encoding="utf-8") as f:
            data = json.load(f)
        print(json.dumps({
            "kind": args.kind,
            "input_bytes": os.path.getsize(src),
            "redacted_bytes": os.path.getsize(out),
            "key_bytes": os.path.getsize(key),
            "key_version": data.get("version"),
            "replacements": len(data.get("key", {})),
            "seconds": round(seconds, 2),
            "restore_seconds": round(restore_seconds, 2),
            "child_peak_rss_mb": round(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024),
        }))


if __name__ == "__main__":
    main()
