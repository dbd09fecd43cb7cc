"""Timing, memory and text helpers shared by the benchmark scripts.

The scripts run as `python benchmarks/bench_x.py`, so they import this file
as a sibling module.
"""

import resource
import time
import tracemalloc

# English filler words of the mixed Chinese/English texts.
WORDS = ("the of and to in is was for on that with as at by from this have are not it be or "
         "meeting report version order total customer account please contact send").split()


def best_time(fn, *args, repeat=3):
    """The best wall time of `repeat` calls fn(*args), in seconds; results are dropped as they come."""
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn(*args)
        best = min(best, time.perf_counter() - t0)
    return best


def best_of(fn, repeat):
    """(best wall time in seconds, result of the last call) of `repeat` calls of fn."""
    last = []

    def call():
        # The previous result stays alive until the next one is made, as with `result = fn()`.
        last[:] = [fn()]

    return best_time(call, repeat=repeat), last[0]


def peak_rss_mb():
    """The peak resident memory of this process so far, in MB."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def rss_now_mb():
    """Resident memory of this process now, in MiB."""
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * resource.getpagesize() / 2**20


def reset_peak_rss():
    """Starts the peak below afresh from the present resident memory (Linux),
    so that garbage of making the input, freed but still resident, and the
    transient peak of reading it do not count. False where unsupported."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def peak_rss_since_reset_mb():
    """Peak resident memory since reset_peak_rss (the process's whole peak
    without it), in MiB."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return peak_rss_mb()


def peak_python_bytes(fn):
    """The peak of Python allocations while fn runs, in bytes."""
    tracemalloc.start()
    fn()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return peak


def mixed_text(size, rng, specials, p_special, p_cjk, cjk, words=WORDS):
    """Space-separated pieces until `size` UTF-8 bytes: a special piece with probability
    p_special, a run of 2 to 8 `cjk` characters up to p_cjk, else a word."""
    parts, n = [], 0
    while n < size:
        r = rng.random()
        if r < p_special:
            piece = rng.choice(specials)
        elif r < p_cjk:
            piece = "".join(rng.choice(cjk) for _ in range(rng.randint(2, 8)))
        else:
            piece = rng.choice(words)
        parts.append(piece)
        n += len(piece.encode()) + 1
    return " ".join(parts)
