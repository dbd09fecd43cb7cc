"""Deny lists: a Redactor with 100,000 denied terms against one with 10, on 1 MB of text.

Prints, side by side in one run, the time of Redactor.redact with no deny
list, 10 terms and 100,000 terms, their ratio, the bare term-list scan
(_engine.TermList.find) for each size, the one-off cost of building the
100,000-term list, and the peak process memory.

Run pinned to one core: taskset -c 3 python benchmarks/bench_deny.py [--quick]
"""

import random
import string
import sys
import time

from _bench import best_time, mixed_text, peak_rss_mb
from quelt_redact import Redactor, _engine

CJK = "的一是在不了有和人这中大为上个国以要他时来用生到作地于出就分对成会可主发年动同工也能下过子说产种面方后多定行学法所民得经"
PII = ["liming@corp.cn", "13812345678", "(415) 555-2671", "110101199003074514", "192.168.1.10"]


def terms(n, rng):
    """Plausible deny terms: code names, internal hosts, Chinese project names."""
    out = set()
    while len(out) < n:
        kind = rng.random()
        if kind < 0.4:
            out.add("Project " + "".join(rng.choice(string.ascii_letters) for _ in range(rng.randint(4, 10))))
        elif kind < 0.7:
            out.add("".join(rng.choice(string.ascii_lowercase) for _ in range(rng.randint(3, 8)))
                    + f"{rng.randint(0, 99):02d}.internal")
        else:
            out.add("".join(rng.choice(CJK) for _ in range(rng.randint(3, 6))) + "计划")
    return sorted(out)


def main(quick=False):
    rng = random.Random(5)
    size = 200_000 if quick else 1_000_000
    big = terms(100_000, rng)
    small = big[:10]
    # The same ten terms occur in the text for both lists, so both replace the same values.
    text = mixed_text(size, random.Random(11), PII + small, 0.04, 0.3, CJK)
    mb = len(text.encode()) / 1e6

    t0 = time.perf_counter()
    r_big = Redactor(salt=1, languages=["zh", "en"], deny=big)
    build = time.perf_counter() - t0
    r_small = Redactor(salt=1, languages=["zh", "en"], deny=small)
    r_none = Redactor(salt=1, languages=["zh", "en"])
    assert r_big.redact(text).text == r_small.redact(text).text

    repeat = 2 if quick else 3
    t_none = best_time(r_none.redact, text, repeat=repeat)
    t_small = best_time(r_small.redact, text, repeat=repeat)
    t_big = best_time(r_big.redact, text, repeat=repeat)
    l_small = _engine.TermList(small, ["custom"] * len(small))
    l_big = _engine.TermList(big, ["custom"] * len(big))
    s_small = best_time(l_small.find, text, repeat=5)
    s_big = best_time(l_big.find, text, repeat=5)

    print(f"text: {mb:.2f} MB; {len(l_big.find(text))} denied terms in it")
    print(f"redact, no deny list:   {t_none * 1e3:8.1f} ms")
    print(f"redact, 10 terms:       {t_small * 1e3:8.1f} ms")
    print(f"redact, 100,000 terms:  {t_big * 1e3:8.1f} ms   ratio to 10 terms: {t_big / t_small:.2f}x (target <= 2x)")
    print(f"term scan, 10 terms:    {s_small * 1e3:8.2f} ms ({mb / s_small:.0f} MB/s)")
    print(f"term scan, 100,000:     {s_big * 1e3:8.2f} ms ({mb / s_big:.0f} MB/s)   ratio {s_big / s_small:.2f}x")
    print(f"building the 100,000-term Redactor: {build * 1e3:.0f} ms (once per Redactor)")
    print(f"peak RSS: {peak_rss_mb():.0f} MB")


if __name__ == "__main__":
    main(quick="--quick" in sys.argv)
