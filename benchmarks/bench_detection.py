"""The cost of the default detection against the module's built-in tables.

Times Redactor.detect with tables="default" (table choice by evidence, the
supplementary records and strict validators, token, precision and
every-occurrence rules) and with tables="builtin" (script-chosen built-in
tables), on the same texts: mixed Chinese/English chat with ~4% personal
data, English prose, server logs. Prints MB/s for each and their ratio.

Run: taskset -c 3 python benchmarks/bench_detection.py [--quick]
"""

import pathlib
import random
import sys

from _bench import best_time, mixed_text
from quelt_redact import Redactor, _engine

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
import corpus  # noqa: E402

CJK = "的一是在不了有和人这中大为上个国以要他时来用生到作地于出就分对成会可主发年动同工也能下过子说产种面方后多定行学法所民得经"
PII = ["liming@corp.cn", "13812345678", "(415) 555-2671", "010-62345678", "110101199003074514",
       "123-45-6789", "4111 1111 1111 1111", "192.168.1.10", "AKIAIOSFODNN7EXAMPLE", "30岁"]


def main():
    quick = "--quick" in sys.argv
    size = 100_000 if quick else 1_000_000
    repeat = 2 if quick else 3
    texts = {
        "mixed chat": mixed_text(size, random.Random(11), PII, 0.04, 0.3, CJK),
        "prose": corpus.prose(size),
        "logs": corpus.server_logs(lines=size // 110),
    }
    default, builtin = Redactor(salt=1), Redactor(salt=1, tables="builtin")
    for name, text in texts.items():
        mb = len(text.encode()) / 1e6
        default.detect(text)
        builtin.detect(text)  # compile both table sets once
        t_default = best_time(lambda: default.detect(text), repeat=repeat)
        t_builtin = best_time(lambda: builtin.detect(text), repeat=repeat)
        t_choice = best_time(lambda: _engine.choose_tables(text), repeat=repeat)
        print(f"{name:11s} {mb:5.2f} MB  default {mb / t_default:7.2f} MB/s  builtin {mb / t_builtin:7.2f} MB/s"
              f"  default/builtin time {t_default / t_builtin:5.2f}x  table choice {mb / t_choice:8.1f} MB/s"
              f"  tables {','.join(default.languages_of(text))}")


if __name__ == "__main__":
    main()
