"""Throughput of the built-in tables "shared", "zh" and "en" run together.

Runs the three tables through the native match_patterns and, side by side in
the same process, through a pure-Python matcher built on `re` (the `regex`
module for the one record that `re` cannot compile) that applies the same
context check, group narrowing and validators. Texts are generated mixed
Chinese and English prose with personal data every few hundred characters,
at 10 KB, 1 MB and 10 MB of UTF-8. Prints MB/s for both and their ratio, the
native MB/s relative to the 10 KB run (linearity), the native MB/s with the
literal prefilter turned off (QUELT_PREFILTER=off), and whether all three
found the same matches.

Usage: PYTHONPATH=build/dev/site python3 benchmarks/bench_tables.py [--quick]
"""

import os
import random
import re
import sys

from _bench import best_of, peak_rss_mb
from quelt_redact import _core

try:
    import regex
except ImportError:  # only needed where `re` cannot compile a record
    regex = None

TABLES = ["shared", "zh", "en"]

# ---- generated text ----

ZH_FILLER = [
    "今天的会议讨论了下一季度的产品计划，大家一致同意先完善用户体验。",
    "天气预报说明天会下雨，请记得带伞出门。",
    "这份报告需要在周五之前提交给项目组审阅。",
    "我们计划在春节前完成系统的迁移工作，并安排好值班表。",
    "图书馆新到了一批关于人工智能和数据安全的书籍。",
]
EN_FILLER = [
    "The quarterly review covered the roadmap and the budget for the next release. ",
    "Please remember to update the documentation before the deadline on Friday. ",
    "The team agreed to move the weekly sync to Tuesday afternoon. ",
    "Several customers asked about the new export feature and its limits. ",
    "Our office will be closed for the public holiday next Monday. ",
]


def personal_data(rng):
    n = rng.randrange(10**8)
    choices = [
        f"手机号1{rng.choice('3456789')}{n % 10**9:09d}",
        f"身份证号110105194912310021",
        f"邮箱user{n % 1000}@example.com",
        f"住在北京市朝阳区建国路{n % 200}号",
        f"QQ：{10000 + n % 10**8}",
        f"银行卡6222 0200 0000 0000 {n % 1000:03d}",
        f"Call me at (555) {n % 1000:03d}-{n % 10000:04d}. ",
        f"My SSN is 123-45-{1000 + n % 9000}. ",
        f"card 4111 1111 1111 1111, ",
        f"host 10.{n % 256}.{n % 200}.{n % 100} ",
        f"https://example.com/cb?token=t{n}&x=1 ",
        f"I live at {n % 900 + 1} Main Street. ",
        f"diagnosed with type 2 diabetes last year. ",
        f"DOB: 04/12/19{50 + n % 50}. ",
        f"我妈妈说她35岁。",
        f"version 1.2.{n % 10}.{n % 7} ",
        f"key sk-ant-api03-{'x' * 40} ",
    ]
    return rng.choice(choices)


def make_text(target_bytes, seed=7):
    rng = random.Random(seed)
    parts, size = [], 0
    while size < target_bytes:
        for _ in range(rng.randrange(3, 7)):
            s = rng.choice(ZH_FILLER if rng.random() < 0.5 else EN_FILLER)
            parts.append(s)
            size += len(s.encode())
        s = personal_data(rng)
        parts.append(s)
        size += len(s.encode())
    text = "".join(parts)
    while len(text.encode()) > target_bytes:
        text = text[: len(text) - max(1, (len(text.encode()) - target_bytes) // 3)]
    return text


# ---- the Python matcher ----

PREFIX = re.compile(
    r"(?i)(?:version|ver|v\.|order\s*#|product\s*code|serial\s*#|isbn|sku|calculate"
    r"|计算|订单号|编号|版本|序列号)\s*$"
)
SUFFIX = re.compile(r"\s*[/\*\+\-=%\^](?:\s*\d)")


def luhn_ok(digits):
    if len(digits) < 16:
        return False
    total = 0
    for i, ch in enumerate(reversed(digits[:-1])):
        d = int(ch)
        if i % 2 == 0:
            d = d * 2 - 9 if d > 4 else d * 2
        total += d
    return (10 - total % 10) % 10 == int(digits[-1])


def ascii_digits(s):
    return "".join(c for c in s if "0" <= c <= "9")


def v_email(s):
    local = s.split("@", 1)[0] if "@" in s else ""
    return ".." not in local and not local.startswith(".") and not local.endswith(".")


IBAN_LEN = {"GB": 22, "DE": 22, "FR": 27, "NL": 18, "ES": 24, "IT": 27, "BE": 16, "CH": 21}


def v_iban(s):
    s = s.replace(" ", "").upper()
    if len(s) < 2 or IBAN_LEN.get(s[:2]) != len(s):
        return False
    m = 0
    for c in s[4:] + s[:4]:
        if "0" <= c <= "9":
            m = (m * 10 + int(c)) % 97
        elif "A" <= c <= "Z":
            m = int(str(m) + str(ord(c) - 55)) % 97
        else:
            return False
    return m == 1


def v_age(s):
    m = re.search(r"\d+", s)
    return bool(m) and m.group().isascii() and int(m.group()) < 150


GB_W = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]


def v_gb11643(s):
    s = s.replace(" ", "").replace("-", "").upper()
    if len(s) != 18 or not s[:17].isascii() or not s[:17].isdigit() or s[0] == "0":
        return False
    return "10X98765432"[sum(int(d) * w for d, w in zip(s, GB_W)) % 11] == s[17]


HKID = re.compile(r"^([A-Z]{1,2})(\d{6})\((\d|X)\)$")


def v_hkid(s):
    m = HKID.match(s)
    if not m or not m.group(2).isascii():
        return False
    body = (" " + m.group(1) if len(m.group(1)) == 1 else m.group(1)) + m.group(2)
    vals = [36 if c == " " else ord(c) - 64 if c.isalpha() else int(c) for c in body]
    r = sum(v * w for v, w in zip(vals, range(9, 1, -1))) % 11
    c = 0 if r == 0 else 11 - r
    return m.group(3) == ("X" if c == 10 else str(c))


TW = dict(zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ", [10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                              22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33]))


def v_twid(s):
    if len(s) != 10 or s[0] not in TW or not (s[1:].isascii() and s[1:].isdigit()):
        return False
    code = TW[s[0]]
    total = code // 10 + 9 * (code % 10) + sum(int(d) * w for d, w in zip(s[1:9], range(8, 0, -1)))
    return (10 - total % 10) % 10 == int(s[9])


BINS = {"621700", "621660", "622202", "622200", "622208", "622848", "622588", "622700"}


def v_cn_bank_card(s):
    d = ascii_digits(s)
    return len(d) >= 16 and (luhn_ok(d) or d[:6] in BINS)


CC_ALPHA = "0123456789ABCDEFGHJKLMNPQRTUWXY"
CC_W = [1, 3, 9, 27, 19, 26, 16, 17, 20, 29, 25, 13, 8, 24, 10, 30, 28]


def v_credit_code(s):
    s = s.upper()
    if len(s) != 18 or any(c not in CC_ALPHA for c in s):
        return False
    k = sum(CC_ALPHA.index(c) * w for c, w in zip(s, CC_W)) % 31
    return (0 if k == 0 else 31 - k) == CC_ALPHA.index(s[17])


def v_ssn(s):
    s = s.replace("-", "").replace(" ", "")
    if len(s) != 9 or not (s.isascii() and s.isdigit()):
        return False
    return s[:3] not in ("000", "666") and s[0] != "9" and s[3:5] != "00" and s[5:] != "0000"


def v_luhn(s):
    s = s.replace("-", "").replace(" ", "")
    return bool(s) and s.isascii() and s.isdigit() and luhn_ok(s)


VALIDATORS = {
    "email": v_email, "iban_mod97": v_iban, "age": v_age, "gb11643_mod11": v_gb11643,
    "hkid": v_hkid, "twid": v_twid, "cn_bank_card": v_cn_bank_card,
    "credit_code_mod31": v_credit_code, "ssn": v_ssn, "credit_card_luhn": v_luhn,
}


def compile_entry(d):
    try:
        rx = re.compile(d["pattern"])
    except re.error:
        rx = regex.compile(d["pattern"], regex.V0)
    return rx, d["type"], d.get("group"), VALIDATORS.get(d.get("validator")), d.get("check_context")


def context_rejects(text, s, e):
    start, size = s, 0  # a 45-byte window, widened to whole characters
    while start > 0 and size < 45:
        start -= 1
        size += len(text[start].encode())
    if PREFIX.search(text, start, s):
        return True
    return bool(SUFFIX.match(text[e : e + 45]))


def python_match(text, entries):
    out = []
    for rx, type_, group, validator, check_context in entries:
        for m in rx.finditer(text):
            s, e = m.span()
            if check_context and context_rejects(text, s, e):
                continue
            if group:
                n = rx.match(text, s, e)  # the narrowing search of the native matcher
                if n and group in rx.groupindex and n.start(group) >= 0:
                    s, e = n.span(group)
            value = text[s:e]
            conf = 0.3 if validator and not validator(value) else 1.0
            out.append((s, type_, e, conf))
    out.sort(key=lambda t: t[0])
    return out


# ---- timing ----


def without_prefilter(fn):
    old = os.environ.get("QUELT_PREFILTER")
    os.environ["QUELT_PREFILTER"] = "off"
    try:
        return fn()
    finally:
        if old is None:
            del os.environ["QUELT_PREFILTER"]
        else:
            os.environ["QUELT_PREFILTER"] = old


def main():
    quick = "--quick" in sys.argv
    patterns = [p for t in TABLES for p in _core.builtin_patterns(t)]
    entries = [compile_entry(p) for p in patterns]
    _core.match_patterns("warm up 预热", patterns)  # compile once, outside the timings
    sizes = [("10 KB", 10_000, 50), ("1 MB", 1_000_000, 3), ("10 MB", 10_000_000, 1)]
    if quick:
        sizes = sizes[:2]
    print(f"tables {'+'.join(TABLES)}: {len(patterns)} patterns")
    print(f"{'size':>6} {'native MB/s':>12} {'python MB/s':>12} {'ratio':>7} {'vs 10 KB':>9} "
          f"{'no-prefilter MB/s':>18} {'matches':>9} {'same':>5} {'peak RSS MB':>12}")
    base = None
    for label, size, repeat in sizes:
        text = make_text(size)
        mb = len(text.encode()) / 1e6
        t_native, native = best_of(lambda: _core.match_patterns(text, patterns), repeat)
        t_plain, plain = without_prefilter(
            lambda: best_of(lambda: _core.match_patterns(text, patterns), repeat))
        t_python, python = best_of(lambda: python_match(text, entries), max(1, repeat // 5))
        native_rate, python_rate = mb / t_native, mb / t_python
        base = base or native_rate
        key = [(m.start, m.type, m.end, m.confidence) for m in native]
        same = key == python and key == [(m.start, m.type, m.end, m.confidence) for m in plain]
        print(f"{label:>6} {native_rate:12.1f} {python_rate:12.1f} {native_rate / python_rate:6.1f}x "
              f"{native_rate / base:8.2f}x {mb / t_plain:18.1f} {len(native):9d} "
              f"{'yes' if same else 'no':>5} {peak_rss_mb():12.0f}")


if __name__ == "__main__":
    main()
