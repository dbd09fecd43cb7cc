"""Speed and memory of replace: one entity per 50 characters, seeded.

Measures replace() on texts of 100 KB, 1 MB and 10 MB with the pseudonym and
the label strategy, prints MB/s and the per-MB cost ratio between the largest
and the smallest text (linear means about 1), and compares with Python's str
slicing applying the same replacements from the right (quadratic, so it is
only run up to 1 MB). "substitution" is replace() given the key of a first run, so
every entity is a key lookup and the cost is the splice itself. Peak memory is
each case's peak RSS growth over the call (result included), measured in a
fresh interpreter.

    PYTHONPATH=build/dev/site python3 benchmarks/bench_replace.py
"""

import json
import subprocess
import sys

from _bench import best_time
from quelt_redact import _core

BLOCK = 50
SIZES = {"100KB": 100_000, "1MB": 1_000_000, "10MB": 10_000_000}
SLICING_MAX = 1_000_000
STRATEGIES = {
    "pseudonym": ({"person": {"strategy": "pseudonym"}}, 20_000),
    "label": ({"person": {"strategy": "category", "label": "[PERSON]"}}, 1_000),
}


def build(size, distinct):
    """A text of `size` characters with one person name in each 50-character block."""
    parts, entities, pos = [], [], 0
    filler = "lorem ipsum dolor sit amet, consectetur 中文 "
    for i in range(size // BLOCK):
        name = f"Name{i % distinct:06d}"
        pad = filler[: BLOCK - len(name) - 1]
        parts.append(pad)
        parts.append(name)
        parts.append(" ")
        start = pos + len(pad)
        entities.append(_core.PatternMatch(name, "person", start, start + len(name)))
        pos += BLOCK
    return "".join(parts), entities


def run_replace(text, entities, info):
    return _core.replace(text, entities, type_info=info, keep_whitelist=set(), salt=42)


def run_slicing(text, entities, key):
    reverse = {orig: rep for rep, orig in key.items()}
    for e in sorted(entities, key=lambda e: e.start, reverse=True):
        text = text[: e.start] + reverse[e.text] + text[e.end:]
    return text


def peak_rss_growth(size_name, strategy, impl):
    """Runs one case in a fresh interpreter and returns its peak RSS growth in MB."""
    out = subprocess.run([sys.executable, __file__, "--memory", size_name, strategy, impl],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["mb"]


def _status_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(field)


def memory_case(size_name, strategy, impl):
    info, distinct = STRATEGIES[strategy]
    text, entities = build(SIZES[size_name], distinct)
    key = run_replace(text, entities, info)[1] if impl == "slicing" else None
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # resets the peak RSS (VmHWM) to the current RSS
    before = _status_kb("VmRSS")
    if impl == "replace":
        result = run_replace(text, entities, info)
    else:
        result = run_slicing(text, entities, key)
    peak = _status_kb("VmHWM")
    del result
    print(json.dumps({"mb": (peak - before) / 1024}))


def main():
    print(f"{'strategy':10} {'size':>6} {'entities':>9} {'replace MB/s':>13} {'subst MB/s':>11} "
          f"{'slicing MB/s':>13} {'replace/slicing':>16} {'subst/slicing':>14} {'peak MB':>8} "
          f"{'slicing peak MB':>16}")
    for strategy, (info, distinct) in STRATEGIES.items():
        per_mb = {}
        for size_name, size in SIZES.items():
            text, entities = build(size, distinct)
            mb = len(text.encode()) / 1e6
            redacted, key, _, _ = run_replace(text, entities, info)
            repeat = 5 if size <= 1_000_000 else 2
            t_replace = best_time(lambda: run_replace(text, entities, info), repeat=repeat)
            per_mb[size_name] = t_replace / mb
            assert _core.replace(text, entities, type_info=info, keep_whitelist=set(), salt=42,
                                 key=key)[0] == redacted
            t_subst = best_time(lambda: _core.replace(text, entities, type_info=info,
                                                      keep_whitelist=set(), key=key), repeat=repeat)
            row = (f"{strategy:10} {size_name:>6} {len(entities):>9} {mb / t_replace:13.1f} "
                   f"{mb / t_subst:11.1f}")
            mem = peak_rss_growth(size_name, strategy, "replace")
            if size <= SLICING_MAX:
                assert run_slicing(text, entities, key) == redacted
                t_slice = best_time(lambda: run_slicing(text, entities, key), repeat=1 if size > 100_000 else 3)
                slice_mem = peak_rss_growth(size_name, strategy, "slicing")
                row += (f" {mb / t_slice:13.1f} {t_slice / t_replace:15.1f}x "
                        f"{t_slice / t_subst:13.1f}x {mem:8.1f} {slice_mem:16.1f}")
            else:
                row += f" {'-':>13} {'-':>16} {'-':>14} {mem:8.1f} {'-':>16}"
            print(row, flush=True)
        ratio = per_mb["10MB"] / per_mb["100KB"]
        print(f"{strategy:10} per-MB cost 10MB / 100KB = {ratio:.2f} (100x the input costs "
              f"{100 * ratio:.0f}x the time)")


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--memory":
        memory_case(*sys.argv[2:])
    else:
        main()
