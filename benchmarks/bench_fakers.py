"""Speed of seeds, the generator stream and the unique-fake loop, native vs a
straightforward Python reference over hashlib/hmac, measured side by side.

Run: PYTHONPATH=build/dev/site python3 benchmarks/bench_fakers.py
"""

import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))

from _bench import peak_python_bytes  # noqa: E402
from quelt_redact import _core  # noqa: E402
import reference_fakes as ref  # noqa: E402


def rate(fn, min_time=0.4):
    """Calls per second of fn(), best of three timed runs."""
    n = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        dt = time.perf_counter() - t0
        if dt >= min_time / 4:
            break
        n *= 4
    best = 0.0
    for _ in range(3):
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        best = max(best, n / (time.perf_counter() - t0))
    return best


def row(label, native, python, nbytes=None):
    line = f"{label:<44} native {native:>12,.0f}/s   python {python:>10,.0f}/s   ratio {native / python:6.1f}x"
    if nbytes:
        line += f"   ({native * nbytes / 1e6:8.1f} MB/s vs {python * nbytes / 1e6:7.1f} MB/s)"
    print(line)


def main():
    salt = b"bench-salt-0123456789"
    print("seed_from_value")
    for size in (11, 1024, 65536):
        value = "7" * size
        row(f"  value of {size} bytes",
            rate(lambda: _core.seed_from_value(value, "phone", salt)),
            rate(lambda: ref.seed_from_value(value, "phone", salt)), size + 6)

    print("generator stream (randint(0, 255), one byte per call)")
    seed = bytes(32)
    rng, ref_rng = _core.ShakeRng(seed), ref.RefRng(seed)
    row("  ShakeRng.randint vs Python model", rate(lambda: rng.randint(0, 255)),
        rate(lambda: ref_rng.randint(0, 255)), 1)

    print("generate_unique_fake (one attempt, empty used set)")
    for name, value in [("fake_phone_reserved", "13812345678"), ("fake_id_number_reserved", "110101199003074258"),
                        ("fake_address_reserved", "北京市朝阳区"), ("fake_email_reserved", "a@b.c"),
                        ("fake_date_of_birth_noise", "1990年1月5日")]:
        row(f"  {name}",
            rate(lambda: _core.generate_unique_fake(name, value, "t", salt, set())),
            rate(lambda: ref.generate_unique_fake(name, value, "t", salt, set())))

    used = set(_core.reserved_person_names_en())
    used.discard("Sandy Doe")
    row("  fake_person_en_reserved, 9 of 10 names used",
        rate(lambda: _core.generate_unique_fake("fake_person_en_reserved", "Bob", "person", salt, used)),
        rate(lambda: ref.generate_unique_fake("fake_person_en_reserved", "Bob", "person", salt, used)))

    print("memory")
    rng = _core.ShakeRng(seed)

    def draws():
        for _ in range(200_000):
            rng.randint(0, 2**40)

    peak = peak_python_bytes(draws)
    print(f"  ShakeRng object: {sys.getsizeof(rng)} bytes fixed; "
          f"Python-heap peak over 200,000 draws: {peak} bytes")


if __name__ == "__main__":
    main()
