"""Detect personal data in a sample text with a few caller-given patterns."""

from quelt_redact import _core

SAMPLE = "请联系张伟，手机 13812345678，邮箱 zhang.wei@example.com。Call me at +1 202-555-0143."

PATTERNS = [
    {"type": "phone", "pattern": r"(?<!\d)1[3-9]\d{9}(?!\d)"},
    {"type": "email", "pattern": r"[\w.+-]+@[\w-]+(?:\.[\w-]+)+"},
    {"type": "phone", "pattern": r"\+1[ -]?\d{3}-\d{3}-\d{4}"},
]


def main() -> None:
    print(SAMPLE)
    for m in _core.match_patterns(SAMPLE, PATTERNS):
        print(f"  {m.type:<6} {m.start:>3}-{m.end:<3} {m.text}")


if __name__ == "__main__":
    main()
