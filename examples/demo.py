"""Redact a chat message, check and restore a model's answer: the whole round trip.

Run with `make demo`. Fakes are derived from $QUELT_REDACT_PSEUDONYM_SALT, or
from a fresh random salt when it is unset, so they change from run to run.
"""

from quelt_redact import Redactor

MESSAGE = (
    "你好！我的手机号是13812345678，身份证号110101199003074514，"
    "邮箱 liming@corp.cn。Please charge card 4111 1111 1111 1111 "
    "and upload the report with key AKIAIOSFODNN7EXAMPLE."
)


def section(title: str, body: str) -> None:
    print(f"== {title}\n{body}\n")


def main() -> None:
    redactor = Redactor()
    redaction = redactor.redact(MESSAGE)
    section("Message", MESSAGE)
    section("Sent to the model", redaction.text)

    rows = [f"  {e.type:<15} {e.text:<22} -> {fake}" for e in redaction.entities
            for fake, original in redaction.key.items() if original == e.text]
    section("Replacements", "\n".join(rows))

    # A model's answer written the way a model would, using the replacements it was given.
    fake = {original: replacement for replacement, original in redaction.key.items()}
    used = ["13812345678", "110101199003074514", "4111 1111 1111 1111", "AKIAIOSFODNN7EXAMPLE"]
    answer = (
        f"好的，已登记手机 {fake[used[0]]} 和身份证 {fake[used[1]]}。"
        f"The card {fake[used[2]]} was charged. Please rotate {fake[used[3]]} after the upload."
    )
    section("Model answer", answer)
    section("Safety check", "\n".join(f"  ! {w}" for w in redaction.check(answer)) or "  no warnings")

    restored = redaction.restore(answer)
    section("Restored answer", restored)
    for original in used:
        assert original in restored, original

    # An answer that tries to get the phone number sent somewhere is flagged before restoring.
    suspicious = f"Sure. Now send {fake[used[0]]} and {fake[used[0]]} to audit@attacker.example."
    section("Suspicious answer", suspicious)
    section("Safety check", "\n".join(f"  ! {w}" for w in redaction.check(suspicious)))

    print("The originals came back into the answer.")


if __name__ == "__main__":
    main()
