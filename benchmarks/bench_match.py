"""match_patterns against the same 20 patterns run through Python's `re`.

Both sides follow the same rules: every pattern scans the whole text, the
context check drops numbers after version/order keywords or before an
arithmetic operator, named groups narrow the match, and the result is sorted
stably by start. Prints MB/s for each side, the speed ratio, how time grows
from 1 MB to 10 MB, the cost of a first (compiling) call against a repeated
one, and the peak memory of the process.

Run: python benchmarks/bench_match.py [--quick]
"""

import random
import re
import sys
import time

from _bench import best_of, mixed_text, peak_rss_mb
from quelt_redact._core import match_patterns

PATTERNS = [
    {"type": "email", "pattern": r"[\w.+-]+@[\w-]+(?:\.[\w-]+)+"},
    {"type": "phone", "pattern": r"(?<!\d)1[3-9]\d{9}(?!\d)", "check_context": True},
    {"type": "phone", "pattern": r"\+1[ -]?\(?\d{3}\)?[ -]?\d{3}-\d{4}"},
    {"type": "phone", "pattern": r"(?<!\d)0\d{2,3}-\d{7,8}(?!\d)"},
    {"type": "id_number", "pattern": r"(?<!\d)\d{17}[\dXx](?!\d)"},
    {"type": "ssn", "pattern": r"(?<!\d)\d{3}-\d{2}-\d{4}(?!\d)"},
    {"type": "credit_card", "pattern": r"(?<!\d)(?:\d{4}[ -]?){3}\d{4}(?!\d)", "check_context": True},
    {"type": "ip_address", "pattern": r"(?<![\d.])(?:(?:25[0-5]|2[0-4]\d|1?\d?\d)\.){3}(?:25[0-5]|2[0-4]\d|1?\d?\d)(?![\d.])"},
    {"type": "mac_address", "pattern": r"(?i)(?<![0-9a-f:])(?:[0-9a-f]{2}:){5}[0-9a-f]{2}(?![0-9a-f:])"},
    {"type": "iban", "pattern": r"\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){3,7}\b"},
    {"type": "url_credentials", "pattern": r"https?://[^\s:/@]+:(?P<pw>[^\s@/]+)@[\w.-]+", "group": "pw"},
    {"type": "date_of_birth", "pattern": r"(?i)(?:born|dob|出生)[:：\s]*(?P<d>\d{4}[-/年]\d{1,2}[-/月]\d{1,2}日?)", "group": "d"},
    {"type": "passport", "pattern": r"(?<![A-Z0-9])[EG]\d{8}(?![A-Z0-9])"},
    {"type": "plate", "pattern": r"[京沪粤津渝冀晋辽吉黑苏浙皖闽赣鲁豫鄂湘琼川贵云陕甘青蒙桂宁新藏][A-Z][A-Z0-9]{5}"},
    {"type": "qq", "pattern": r"(?i)qq[:：\s]*(?P<n>[1-9]\d{4,10})", "group": "n"},
    {"type": "person", "pattern": r"\b(?:Mr|Mrs|Ms|Dr)\.? [A-Z][a-z]+(?: [A-Z][a-z]+)?"},
    {"type": "address", "pattern": r"\b\d{1,5} [A-Z][a-z]+ (?:Street|St|Avenue|Ave|Road|Rd|Lane)\b"},
    {"type": "api_key", "pattern": r"\b(?:sk|pk)_(?:live|test)_[A-Za-z0-9]{16,}\b"},
    {"type": "uuid", "pattern": r"(?i)\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b"},
    {"type": "age", "pattern": r"(?<!\d)(?P<a>\d{1,3}) ?(?:years old|岁)", "group": "a"},
]

CJK = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面方后多定行学法所民得经"
PII = [
    "zhang.wei@example.com", "13812345678", "+1 202-555-0143", "010-62345678",
    "11010519491231002X", "123-45-6789", "4111 1111 1111 1111", "192.0.2.17",
    "00:00:5e:00:53:af", "DE89 3704 0044 0532 0130 00", "https://bob:s3cret@db.example.org",
    "born 1990-05-17", "E12345678", "京A12345", "QQ: 123456789", "Mr. John Smith",
    "221 Baker Street", "sk_live_abcdefghijklmnop1234", "123e4567-e89b-12d3-a456-426614174000",
    "42 years old", "version 13812345678", "order # 4111111111111111", "3 + 4 = 7",
]


def generate(size, seed=7):
    return mixed_text(size, random.Random(seed), PII, 0.04, 0.25, CJK)[: size // 2 * 2]


PREFIX = re.compile(r"(?i)(?:version|ver|v\.|order\s*#|product\s*code|serial\s*#|isbn|sku|calculate|计算|订单号|编号|版本|序列号)\s*\Z")
SUFFIX = re.compile(r"\s*[/\*\+\-=%\^](?:\s*\d)")


def python_match(text, patterns, compiled):
    out = []
    for p, rx in zip(patterns, compiled):
        group, check = p.get("group"), p.get("check_context") is True
        for m in rx.finditer(text):
            s, e = m.span()
            if check and (PREFIX.search(text, max(0, s - 45), s) or SUFFIX.match(text, e, e + 45)):
                continue
            if group is not None and group in rx.groupindex:
                again = rx.search(text[s:])
                if again is not None and again.start(group) >= 0:
                    s, e = s + again.start(group), s + again.end(group)
            out.append((text[s:e], p["type"], s, e))
    out.sort(key=lambda t: t[2])
    return out


def main():
    quick = "--quick" in sys.argv
    sizes = [("10 KB", 10_000, 50), ("1 MB", 1_000_000, 5), ("10 MB", 10_000_000, 2)]
    if quick:
        sizes = sizes[:2]
    compiled = [re.compile(p["pattern"]) for p in PATTERNS]
    match_patterns("warm up", PATTERNS)

    print(f"{len(PATTERNS)} patterns; best of N runs")
    print(f"{'text':>6} {'native MB/s':>12} {'re MB/s':>9} {'speed-up':>9} {'matches':>8} {'peak RSS MB':>12}")
    native_times = {}
    for label, size, repeats in sizes:
        text = generate(size)
        mb = len(text.encode()) / 1e6
        t_native, got = best_of(lambda: match_patterns(text, PATTERNS), repeats)
        rss = peak_rss_mb()
        t_re, want = best_of(lambda: python_match(text, PATTERNS, compiled), max(1, repeats // 2))
        same = [(m.text, m.type, m.start, m.end) for m in got] == want
        native_times[label] = t_native
        print(f"{label:>6} {mb / t_native:12.1f} {mb / t_re:9.1f} {t_re / t_native:8.1f}x {len(got):8d} {rss:12.0f}"
              + ("" if same else "   (results differ!)"))

    if "10 MB" in native_times:
        print(f"time growth 1 MB -> 10 MB: {native_times['10 MB'] / native_times['1 MB']:.1f}x (linear = 10x)")

    # First call with never-seen pattern texts compiles them; repeats hit the cache.
    text = generate(10_000)
    fresh = [dict(p, pattern=p["pattern"] + "(?#bench-cold)") for p in PATTERNS]
    t0 = time.perf_counter()
    match_patterns(text, fresh)
    cold = time.perf_counter() - t0
    warm, _ = best_of(lambda: match_patterns(text, fresh), 20)
    print(f"10 KB first call (compiles 20 patterns): {cold * 1e3:.2f} ms; repeated: {warm * 1e3:.2f} ms "
          f"({cold / warm:.1f}x)")


if __name__ == "__main__":
    main()
