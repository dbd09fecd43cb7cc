"""Runs every fuzz target for a time budget and prints one line per target.

    python fuzz/run.py [--seconds N] [--native BINARY] [TARGET ...]

The atheris targets come from fuzz/targets.py; with --native (the binary that
`make fuzz` builds with clang) the libFuzzer target over the core runs too,
as the target "core". Each target starts from its seeds in fuzz/corpus/NAME
and keeps what it finds in build/fuzz/corpus/NAME, so later runs go on from
there. A crash, a failed check, a timeout or a sanitizer report is written to
build/fuzz/artifacts/ and makes the exit status 1.
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
OUT = ROOT / "build" / "fuzz"


def atheris_targets(python: str) -> list[str]:
    done = subprocess.run([python, str(HERE / "targets.py"), "--list"], capture_output=True, text=True, check=True)
    return done.stdout.split(":", 1)[1].split()


def run_target(name: str, command: list[str], seconds: int) -> tuple[int, str, float]:
    work = OUT / "corpus" / name
    work.mkdir(parents=True, exist_ok=True)
    seeds = HERE / "corpus" / name
    artifacts = OUT / "artifacts"
    artifacts.mkdir(parents=True, exist_ok=True)
    log = OUT / "logs" / f"{name}.log"
    log.parent.mkdir(parents=True, exist_ok=True)
    args = [
        *command,
        f"-max_total_time={seconds}",
        "-print_final_stats=1",
        "-timeout=60",
        "-rss_limit_mb=4096",
        f"-artifact_prefix={artifacts}/{name}-",
        str(work),
    ]
    if seeds.is_dir():
        args.append(str(seeds))
    started = time.monotonic()
    with open(log, "w") as f:
        code = subprocess.run(args, stdout=f, stderr=subprocess.STDOUT, cwd=ROOT).returncode
    elapsed = time.monotonic() - started
    text = log.read_text(errors="replace")
    found = re.findall(r"stat::number_of_executed_units:\s*(\d+)", text)
    execs = int(found[-1]) if found else 0
    if code == 0:
        return execs, "ok", elapsed
    reason = re.search(r"(ERROR: libFuzzer: [^\n]*|SUMMARY: [^\n]*|AssertionError[^\n]*)", text)
    return execs, f"FAILED ({reason.group(1) if reason else f'exit {code}'}; see {log.relative_to(ROOT)})", elapsed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=int, default=60, help="time budget per target (default 60)")
    parser.add_argument("--python", default=sys.executable, help="interpreter with atheris and quelt_redact")
    parser.add_argument("--native", help="libFuzzer binary of the core, run as the target 'core'")
    parser.add_argument("targets", nargs="*", help="targets to run (default: all)")
    opts = parser.parse_args()

    available = {name: [opts.python, str(HERE / "targets.py"), name] for name in atheris_targets(opts.python)}
    if opts.native:
        available["core"] = [os.path.abspath(opts.native)]
    chosen = opts.targets or list(available)
    unknown = [t for t in chosen if t not in available]
    if unknown:
        parser.error(f"unknown targets {unknown}; known: {' '.join(available)}")

    rows, failed = [], False
    for name in chosen:
        execs, result, elapsed = run_target(name, available[name], opts.seconds)
        failed = failed or result != "ok"
        rows.append((name, f"{elapsed:.0f}", f"{execs:,}", result))
        print(f"  {name}: {execs:,} executions in {elapsed:.0f} s, {result}", file=sys.stderr, flush=True)
    widths = [max(len(r[i]) for r in [("TARGET", "SECONDS", "EXECUTIONS", "RESULT"), *rows]) for i in range(4)]
    for row in [("TARGET", "SECONDS", "EXECUTIONS", "RESULT"), *rows]:
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
    return 1 if failed else 0


if __name__ == "__main__":
    shutil.rmtree(OUT / "artifacts", ignore_errors=True)
    sys.exit(main())
