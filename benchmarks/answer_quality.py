"""Figures of the answer side, old core behaviour beside the package's own:

- false alarms: tickets whose exact echo, or paraphrased echo, draws any
  check warning (1,000 Faker-made support tickets, tests/ticket_corpus.py);
- rewritten forms: the share of the rewritten-forms table of
  tests/test_tolerant_restore.py that restore puts back;
- the warnings of a check over a 1 MB answer that echoes its redacted input.

Run: PYTHONPATH=build/dev/site python3 benchmarks/answer_quality.py
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))

from ticket_corpus import paraphrase, tickets  # noqa: E402
from test_tolerant_restore import REWRITES, fake_of  # noqa: E402

from quelt_redact import Redactor, _core  # noqa: E402


def false_alarms(n=1000):
    redactor = Redactor(salt=11)
    rng = random.Random(3)
    old = {"exact": 0, "paraphrased": 0}
    new = {"exact": 0, "paraphrased": 0}
    for ticket in tickets(n):
        r = redactor.redact(ticket)
        for name, answer in (("exact", r.text), ("paraphrased", paraphrase(r, rng))):
            old[name] += bool(_core.check_restore_safety(r.text, answer, dict(r.key)))
            new[name] += bool(r.check(answer))
    print(f"false alarms in {n:,} tickets (a ticket counts once per kind of echo)")
    for name in old:
        print(f"  {name:<12} core check_restore_safety {old[name]:5}   Redaction.check {new[name]:5}")


def rewritten_forms():
    redactor = Redactor(salt=3)
    total = old = new = 0
    for text, original, rewrites in REWRITES:
        r = redactor.redact(text)
        fake = fake_of(r, original)
        for rewrite in rewrites:
            answer = f"记下了：{rewrite(fake)}。"
            total += 1
            old += original in _core.restore(answer, dict(r.key), {f: list(a) for f, a in r.aliases.items()})
            new += original in r.restore(answer)
    print(f"rewritten forms restored ({total} forms of {len(REWRITES)} kinds of value)")
    print(f"  core restore {old}/{total} ({100 * old / total:.0f}%)   Redaction.restore {new}/{total} "
          f"({100 * new / total:.0f}%)")


def big_echo():
    redactor = Redactor(salt=5)
    text = "\n".join(tickets(8000, seed=2))
    r = redactor.redact(text)
    print(f"check of an answer that echoes its {len(r.text.encode()) / 2**20:.1f} MB redacted input "
          f"({len(r.key):,} replacements)")
    print(f"  core check_restore_safety {len(_core.check_restore_safety(r.text, r.text, dict(r.key))):,} warnings"
          f"   Redaction.check {len(r.check(r.text)):,} warnings")


if __name__ == "__main__":
    false_alarms()
    rewritten_forms()
    big_echo()
