"""normalize_text and detect_languages against plain Python references.

The normalization reference follows the same rules with `unicodedata.normalize`
applied to each character (removal of the format characters, look-alikes,
per-character NFKC, Chinese numeral runs, the offset map); the detection
reference is a loop over the characters. Three 1 MB texts: ASCII, Chinese, and
mixed Chinese/English text with disguised phone numbers. Prints MB/s of UTF-8
input for each side, the speed ratio, how the native time grows from 1 MB to
10 MB, and the peak memory of the process.

Run: python benchmarks/bench_normalize.py [--quick]
"""

import random
import sys
import unicodedata

from _bench import best_time, mixed_text, peak_rss_mb
from quelt_redact._core import detect_languages, normalize_text

REMOVED = {0x00AD, *range(0x200B, 0x2010), *range(0x202A, 0x202F), *range(0x2066, 0x206A), 0xFEFF}
LOOKALIKE = {
    **dict(zip("\u0391\u0392\u0395\u0397\u0399\u039a\u039c\u039d\u039f\u03a1\u03a4\u03a7\u0396",
               "ABEHIKMNOPTXZ")),
    **dict(zip("\u03b1\u03b5\u03b9\u03ba\u03bf\u03c1\u03c4\u03bd", "aeikoptv")),
    **dict(zip("\u0410\u0412\u0421\u0415\u041d\u041a\u041c\u041e\u0420\u0422\u0425\u0423",
               "ABCEHKMOPTXY")),
    **dict(zip("\u0430\u0432\u0441\u0435\u043d\u04bb\u0456\u043a\u043c\u043e\u0440\u0442\u0445\u0443",
               "abcehhikmoptxy")),
}
NUMERALS = dict(zip("零一壹二贰三叁四肆五伍六陆七柒八捌九玖", "0112233445566778899"))
SEPARATORS = set("\t -./:;\u00b7\u3001")


def is_digit(c):
    return c in NUMERALS or unicodedata.category(c) in ("Nd", "Nl", "No")


def py_normalize(text):
    # No ASCII shortcut: the reference shows the cost of the per-character rules.
    chars, offsets = [], []
    for i, c in enumerate(text):
        if ord(c) in REMOVED:
            continue
        for out in unicodedata.normalize("NFKC", LOOKALIKE.get(c, c)):
            chars.append(out)
            offsets.append(i)
    k, n = 0, len(chars)
    while k < n:
        if not is_digit(chars[k]):
            k += 1
            continue
        begin, digits, numeral = k, 0, False
        while k < n and (is_digit(chars[k]) or chars[k] in SEPARATORS):
            if is_digit(chars[k]):
                digits += 1
                numeral = numeral or chars[k] in NUMERALS
            k += 1
        if digits >= 7 and numeral:
            for m in range(begin, k):
                chars[m] = NUMERALS.get(chars[m], chars[m])
    out = "".join(chars)
    return (text, None) if out == text else (out, offsets)


def py_detect(text):
    kana = hangul = ideo = False
    letters = 0
    for c in text:
        if "\u3040" <= c <= "\u30ff":
            kana = True
        elif "\uac00" <= c <= "\ud7a3":
            hangul = True
        elif "\u4e00" <= c <= "\u9fff":
            ideo = True
        elif c.isascii() and c.isalpha():
            letters += 1
    out = [code for code, found in [("ja", kana), ("ko", hangul),
                                    ("zh", ideo and not kana and not hangul), ("en", letters >= 3)]
           if found]
    return out or ["zh"]


WORDS = ("the of and to in is was for on that with as at by from this have are not it be or "
         "meeting report please contact send call number").split()
CJK = ("的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子"
       "说产种面方后多定行学法所民得经电话号码请联系")
DISGUISED = [
    "138\u200b1234\u200b5678",                  # zero-width spaces
    "\uff11\uff13\uff18\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18",  # full-width digits
    "一三八一二三四五六七八",                       # Chinese numerals
    "一三八 一二三四 五六七八",
    "\u0441all \u0415mma",                      # Cyrillic look-alikes
    "\ufb01le 13\u00ad8\u200d00",
]


def ascii_text(size, rng):
    parts, n = [], 0
    while n < size:
        w = rng.choice(WORDS) if rng.random() > 0.03 else str(rng.randint(10**10, 10**11))
        parts.append(w)
        n += len(w) + 1
    return " ".join(parts)[:size]


def chinese_text(size, rng):
    parts, n = [], 0
    while n < size:
        piece = "".join(rng.choice(CJK) for _ in range(rng.randint(4, 20))) + rng.choice("，。、")
        parts.append(piece)
        n += len(piece.encode())
    return "".join(parts)


def disguised_text(size, rng):
    return mixed_text(size, rng, DISGUISED, 0.05, 0.6, CJK, WORDS)


def main():
    quick = "--quick" in sys.argv
    repeat = 2 if quick else 5
    rng = random.Random(11)
    mb = 2**20
    texts = {
        "ascii": ascii_text(mb, rng),
        "chinese": chinese_text(mb, rng),
        "mixed": disguised_text(mb, rng),
    }
    for name, text in texts.items():
        assert normalize_text(text) == py_normalize(text), name
        assert detect_languages(text) == py_detect(text), name

    print(f"{'function':<16} {'text':<8} {'native MB/s':>12} {'python MB/s':>12} {'ratio':>8}  target")
    for fname, native, ref in [("normalize_text", normalize_text, py_normalize),
                               ("detect_languages", detect_languages, py_detect)]:
        for name, text in texts.items():
            size = len(text.encode()) / mb
            t_native = best_time(native, text, repeat=repeat * 4)
            t_ref = best_time(ref, text, repeat=1 if quick else 2)
            if name == "ascii":
                # detect_languages stops at the third letter of ASCII text.
                met = f">1000 MB/s {'met' if size / t_native > 1000 else 'MISSED'}"
            else:
                met = f">=10x {'met' if t_ref / t_native >= 10 else 'MISSED'}"
            print(f"{fname:<16} {name:<8} {size / t_native:12.1f} {size / t_ref:12.1f} "
                  f"{t_ref / t_native:7.1f}x  {met}")

    print("\nscaling of normalize_text, 1 MB -> 10 MB (10.0 is linear)")
    for name, text in texts.items():
        big = text * 10
        t1 = best_time(normalize_text, text, repeat=repeat)
        t10 = best_time(normalize_text, big, repeat=max(1, repeat // 2))
        print(f"  {name:<8} {t10 / t1:5.1f}  ({len(big.encode()) / mb / t10:.1f} MB/s at 10 MB)")

    print(f"\npeak resident memory: {peak_rss_mb():.0f} MB")


if __name__ == "__main__":
    main()
