"""Redactor.redact against the bare native chain it wraps.

The bare chain calls normalize_text, match_patterns over the shared, zh and en
tables, merge_entities, map_spans_to_original and replace directly, with a
fixed type_info; the pipeline adds language detection, the confidence filter,
per-type defaults, the replacement-clash check and the Redaction value.
Prints MB/s for each side and their ratio, messages per second for short chat
messages, the cost of restore, and the peak Python and process memory.

Run: python benchmarks/bench_pipeline.py [--quick]
"""

import random
import sys

from _bench import best_time, mixed_text, peak_python_bytes, peak_rss_mb
from quelt_redact import Redactor, _core

CJK = "的一是在不了有和人这中大为上个国以要他时来用生到作地于出就分对成会可主发年动同工也能下过子说产种面方后多定行学法所民得经"
PII = [
    "liming@corp.cn", "13812345678", "(415) 555-2671", "010-62345678", "110101199003074514",
    "123-45-6789", "4111 1111 1111 1111", "192.168.1.10", "AKIAIOSFODNN7EXAMPLE",
    "住在北京市朝阳区建国路88号", "30岁", "版本 13812345678",
]


def generate(size, seed=11):
    return mixed_text(size, random.Random(seed), PII, 0.04, 0.3, CJK)


TABLES = [p for key in ("shared", "zh", "en") for p in _core.builtin_patterns(key)]


def bare_chain(text, salt):
    normalized, offset_map = _core.normalize_text(text)
    merged = _core.merge_entities(_core.match_patterns(normalized, TABLES))
    spans = _core.map_spans_to_original([(m.start, m.end) for m in merged], offset_map, len(text))
    entities = [_core.PatternMatch(text[s:e], m.type, s, e, m.confidence) for m, (s, e) in zip(merged, spans) if s < e]
    type_info = {e.type: {"strategy": "category", "label": f"[{e.type}]"} for e in entities}
    return _core.replace(text, entities, salt=salt, type_info=type_info, keep_whitelist=set())


def main():
    quick = "--quick" in sys.argv
    size = 100_000 if quick else 1_000_000
    repeat = 2 if quick else 3
    text = generate(size)
    mb = len(text.encode()) / 1e6
    redactor = Redactor(salt=b"bench", languages=["zh", "en"])
    redactor.redact(text)  # compile the tables once

    builtin = Redactor(salt=b"bench", languages=["zh", "en"], tables="builtin")
    builtin.redact(text)

    t_bare = best_time(lambda: bare_chain(text, b"bench"), repeat=repeat)
    t_pipe = best_time(lambda: redactor.redact(text), repeat=repeat)
    t_builtin = best_time(lambda: builtin.redact(text), repeat=repeat)
    print(f"text: {mb:.2f} MB, mixed Chinese/English, ~4% personal data")
    print(f"bare native chain   {mb / t_bare:8.2f} MB/s")
    print(f"Redactor.redact     {mb / t_pipe:8.2f} MB/s   ratio pipeline/bare time: {t_pipe / t_bare:.2f}x")
    print(f"  tables='builtin'  {mb / t_builtin:8.2f} MB/s")

    redaction = redactor.redact(text)
    t_restore = best_time(lambda: redaction.restore(redaction.text), repeat=repeat)
    print(f"Redaction.restore   {mb / t_restore:8.2f} MB/s   ({len(redaction.key)} replacements)")

    messages = [generate(400, seed=i) for i in range(200 if quick else 1000)]
    detected = Redactor(salt=b"bench")
    t_msgs = best_time(lambda: [detected.redact(m) for m in messages], repeat=repeat)
    print(f"chat messages (~400 B, languages detected): {len(messages) / t_msgs:8.0f} messages/s")

    peak = peak_python_bytes(lambda: redactor.redact(text))
    rss = peak_rss_mb()
    print(f"peak Python allocations during one redact: {peak / 1e6:.1f} MB ({peak / 1e6 / mb:.1f}x the text)")
    print(f"peak process memory: {rss:.0f} MB")


if __name__ == "__main__":
    main()
