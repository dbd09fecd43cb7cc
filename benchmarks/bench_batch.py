"""The batch command line: --jobs scaling on ticket files, and peak memory on a big JSON Lines file.

    python benchmarks/bench_batch.py [--tickets 1000] [--jsonl-mb 1024] [--cores 4]

Each run is pinned with taskset: --jobs 1 on one core, --jobs N on N cores, in turn (1, N, 1, N, ...);
each figure is the best of --repeat runs (the machine is shared). Every run writes into a fresh
output directory, as a first run does (overwriting files makes ext4 flush each one on rename).
Memory is the peak of the summed resident sizes of the command and its worker processes.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from faker import Faker

ENV = {**os.environ, "QUELT_REDACT_PSEUDONYM_SALT": "bench-batch"}
# An installed package runs from compiled bytecode; compiling every module at each start is no
# cost of ours to measure.
ENV.pop("PYTHONDONTWRITEBYTECODE", None)


def ticket(fake, rng):
    lines = [
        f"Ticket #{rng.randint(10000, 99999)} from {fake.name()} <{fake.email()}>",
        f"Phone: {fake.phone_number()}  IP: {fake.ipv4()}",
        fake.paragraph(nb_sentences=rng.randint(3, 8)),
        f"Card {fake.credit_card_number()} was charged twice; call me at {fake.phone_number()}.",
        fake.paragraph(nb_sentences=rng.randint(2, 6)),
    ]
    return "\n".join(lines) + "\n"


def make_tickets(directory, count):
    fake, rng = Faker("en_US"), random.Random(15)
    fake.seed_instance(15)
    os.makedirs(directory, exist_ok=True)
    for i in range(count):
        with open(os.path.join(directory, f"ticket-{i:05d}.txt"), "w", encoding="utf-8") as f:
            f.write(ticket(fake, rng))


def make_jsonl(path, megabytes):
    fake, rng = Faker(["en_US", "zh_CN"]), random.Random(16)
    fake.seed_instance(16)
    # A pool of distinct records, then repeated with fresh ids: the file grows fast, values stay varied.
    pool = [{"body": ticket(fake, rng), "title": fake.sentence()} for _ in range(2000)]
    target, n = megabytes * 1024 * 1024, 0
    with open(path, "w", encoding="utf-8") as f:
        i = 0
        while n < target:
            line = json.dumps({"id": i, **pool[i % len(pool)]}, ensure_ascii=False) + "\n"
            f.write(line)
            n += len(line.encode())
            i += 1
    return i


def tree_rss_kb(pid):
    total, stack = 0, [pid]
    while stack:
        p = stack.pop()
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
            for task in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{task}/children") as f:
                    stack.extend(int(c) for c in f.read().split())
        except (FileNotFoundError, ProcessLookupError, ValueError):
            continue
    return total


REPEAT = 3


def run(cores, argv):
    """(best wall time of REPEAT runs, peak summed RSS in MB of the last one)."""
    return pair((cores, argv))[0]


def pair(*runs):
    """The best of REPEAT runs of each (cores, argv), taken in turn so that drift hits them alike."""
    best = [(float("inf"), 0.0)] * len(runs)
    for _ in range(REPEAT):
        for i, (cores, argv) in enumerate(runs):
            elapsed, peak = run_once(cores, argv)
            best[i] = (min(best[i][0], elapsed), peak)
    return best


def run_once(cores, argv):
    if "--out" in argv:
        shutil.rmtree(argv[argv.index("--out") + 1], ignore_errors=True)
    cmd = ["taskset", "-c", cores, sys.executable, *(argv if argv[0] == "-c" else ["-m", "quelt_redact", *argv])]
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, env=ENV, stdout=subprocess.DEVNULL)
    # Memory is sampled beside the wait, so the time is taken as the process ends rather than at
    # the next sample, which would round every run up by as much as the sampling period.
    peak = [0]
    ended = threading.Event()

    def sample():
        while not ended.is_set():
            peak[0] = max(peak[0], tree_rss_kb(proc.pid))
            ended.wait(0.05)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    proc.wait()
    elapsed = time.perf_counter() - t0
    ended.set()
    sampler.join()
    if proc.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} exited {proc.returncode}")
    return elapsed, peak[0] / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tickets", type=int, default=1000)
    ap.add_argument("--jsonl-mb", type=int, default=1024)
    ap.add_argument("--cores", type=int, default=4)
    ap.add_argument("--first-core", type=int, default=2)
    ap.add_argument("--repeat", type=int, default=3, help="best of this many runs per figure")
    args = ap.parse_args()
    global REPEAT
    REPEAT = args.repeat
    lo = args.first_core
    one, many = str(lo), f"{lo}-{lo + args.cores - 1}"
    work = tempfile.mkdtemp(prefix="quelt-bench-batch-")
    try:
        tickets = os.path.join(work, "tickets")
        make_tickets(tickets, args.tickets)
        size = sum(os.path.getsize(os.path.join(tickets, f)) for f in os.listdir(tickets)) / 1e6
        common = [tickets, "--key-out", os.path.join(work, "keys.jsonl"), "--force"]
        (t1, _), (tn, _) = pair((one, ["redact", *common, "--out", os.path.join(work, "o1"), "--jobs", "1"]),
                                (many, ["redact", *common, "--out", os.path.join(work, "on"), "--jobs", str(args.cores)]))
        print(f"{args.tickets} ticket files ({size:.1f} MB): --jobs 1 on core {one}: {t1:.2f} s; "
              f"--jobs {args.cores} on cores {many}: {tn:.2f} s; speed-up {t1 / tn:.2f}x")
        dump = os.path.join(work, "tickets.jsonl")
        with open(dump, "w", encoding="utf-8") as f:
            for name in sorted(os.listdir(tickets)):
                with open(os.path.join(tickets, name), encoding="utf-8") as t:
                    f.write(json.dumps({"id": name, "body": t.read()}, ensure_ascii=False) + "\n")
        common = [dump, "--field", "body", "--key-out", os.path.join(work, "keys.jsonl"), "--force"]
        (t1, _), (tn, _) = pair((one, ["redact", *common, "--out", os.path.join(work, "j1"), "--jobs", "1"]),
                                (many, ["redact", *common, "--out", os.path.join(work, "jn"), "--jobs", str(args.cores)]))
        print(f"the same tickets as one JSON Lines file: --jobs 1: {t1:.2f} s; --jobs {args.cores}: {tn:.2f} s; "
              f"speed-up {t1 / tn:.2f}x")
        (bare, _), (start, _) = pair((one, ["-c", "pass"]), (one, ["--version"]))
        print(f"start-up alone (quelt-redact --version): {start:.3f} s, of which the interpreter "
              f"(python -c pass): {bare:.3f} s")
        if args.jsonl_mb:
            path = os.path.join(work, "dump.jsonl")
            records = make_jsonl(path, args.jsonl_mb)
            argv = ["redact", path, "--field", "body", "--field", "title", "--out", os.path.join(work, "oj"),
                    "--key-out", os.path.join(work, "kj.jsonl"), "--force", "--jobs", str(args.cores)]
            t, rss = run_once(many, argv)
            mb = os.path.getsize(path) / 2**20
            print(f"JSON Lines {mb:.0f} MiB, {records} records, --jobs {args.cores} on cores {many}: "
                  f"{t:.1f} s ({mb / t:.1f} MiB/s), peak RSS of all processes {rss:.0f} MB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
