"""Detection quality: recall per type and locale on sentences built from
python-stdnum, phonenumbers and Faker values, and false positives per MB of
PII-free prose, Python source and server logs; the same for Presidio's
pattern recognizers (no NLP model), side by side.

    taskset -c 3 python3 benchmarks/quality.py [--per-cell N] [--no-presidio]

A value counts as found when one detected span covers all of it. Needs the
test extra (Faker, phonenumbers, python-stdnum); Presidio is optional and is
never a dependency of the package.
"""

from __future__ import annotations

import argparse
import logging
import pathlib
import sys
import time
from collections import Counter, defaultdict

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))

import corpus  # noqa: E402

from quelt_redact import Redactor  # noqa: E402


def ours(**options):
    redactor = Redactor(salt=1, **options)

    def spans(text: str) -> list[tuple[int, int, str]]:
        return [(m.start, m.end, m.type) for m in redactor.detect(text)]

    return spans


def presidio():
    try:
        import tldextract
        import tldextract.tldextract as tt

        # The URL recognizer would fetch the public suffix list from the network.
        tt.TLD_EXTRACTOR = tldextract.TLDExtract(suffix_list_urls=())
        from presidio_analyzer import AnalyzerEngine, RecognizerRegistry
        from presidio_analyzer import predefined_recognizers as pr
        from presidio_analyzer.nlp_engine import NoOpNlpEngine
    except ImportError:
        return None
    logging.getLogger("presidio-analyzer").setLevel(logging.ERROR)
    nlp = NoOpNlpEngine(models=[{"lang_code": "en", "model_name": "none"}])
    registry = RecognizerRegistry(supported_languages=["en"])
    registry.load_predefined_recognizers(languages=["en"], nlp_engine=nlp)
    registry.remove_recognizer("PhoneRecognizer")
    regions = [corpus.REGION[loc] for loc in corpus.LOCALES]
    registry.add_recognizer(pr.PhoneRecognizer(supported_regions=regions, supported_language="en"))
    # The national-ID recognizers of the corpus' countries that Presidio ships.
    for cls in ("UkNinoRecognizer", "InAadhaarRecognizer", "InPanRecognizer", "KrRrnRecognizer",
                "DeTaxIdRecognizer"):
        if hasattr(pr, cls):
            registry.add_recognizer(getattr(pr, cls)(supported_language="en"))
    engine = AnalyzerEngine(registry=registry, nlp_engine=nlp, supported_languages=["en"])

    def spans(text: str) -> list[tuple[int, int, str]]:
        return [(r.start, r.end, r.entity_type) for r in engine.analyze(text, language="en")
                if r.score >= 0.3]

    return spans


def recall(detect, samples) -> dict[tuple[str, str], float]:
    hit: Counter = Counter()
    total: Counter = Counter()
    for s in samples:
        total[(s.type, s.locale)] += 1
        if any(a <= s.start and s.end <= b for a, b, _ in detect(s.text)):
            hit[(s.type, s.locale)] += 1
    return {k: hit[k] / total[k] for k in total}


def false_positives(detect, text: str, chunk_lines: int = 20) -> tuple[float, Counter]:
    by_type: Counter = Counter()
    lines = text.splitlines(keepends=True)
    for i in range(0, len(lines), chunk_lines):
        for _, _, t in detect("".join(lines[i : i + chunk_lines])):
            by_type[t] += 1
    mb = len(text.encode("utf-8")) / 1e6
    return sum(by_type.values()) / mb, by_type


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--per-cell", type=int, default=300)
    ap.add_argument("--seed", type=int, default=13, help="corpus seed (13 is the one the tables were tuned on)")
    ap.add_argument("--no-presidio", action="store_true")
    ap.add_argument("--builtin", action="store_true", help="also measure tables='builtin'")
    args = ap.parse_args()
    samples = corpus.samples(args.per_cell, seed=args.seed)
    detectors = {"ours": ours()}
    if args.builtin:
        detectors["builtin"] = ours(tables="builtin")
    if not args.no_presidio:
        p = presidio()
        if p is None:
            print("presidio-analyzer is not installed: measuring ours only\n")
        else:
            detectors["presidio"] = p
    results = {}
    for name, detect in detectors.items():
        t = time.perf_counter()
        results[name] = recall(detect, samples)
        print(f"{name}: {len(samples)} samples in {time.perf_counter() - t:.1f} s")
    names = list(detectors)
    print(f"\nRecall ({args.per_cell} values per cell; columns: {' / '.join(names)})")
    print("type".ljust(14) + "".join(loc.ljust(20) for loc in corpus.LOCALES))
    for type_ in corpus.TYPES:
        row = type_.ljust(14)
        for loc in corpus.LOCALES:
            row += " / ".join(f"{results[n][(type_, loc)]:.2f}" for n in names).ljust(20)
        print(row)
    row = "pooled".ljust(14)
    for loc in corpus.LOCALES:
        row += " / ".join(
            f"{sum(results[n][(t, loc)] for t in corpus.TYPES) / len(corpus.TYPES):.2f}" for n in names
        ).ljust(20)
    print(row)
    texts = {"prose": corpus.prose(), "source": corpus.source_code(), "logs": corpus.server_logs()}
    print("\nFalse positives per MB (PII-free text; the most frequent types in brackets)")
    for cname, text in texts.items():
        cells = []
        for n in names:
            per_mb, by_type = false_positives(detectors[n], text)
            top = ", ".join(f"{t} {c}" for t, c in by_type.most_common(3))
            cells.append(f"{n} {per_mb:.0f} [{top}]")
        print(f"{cname} ({len(text.encode()) / 1e6:.2f} MB): " + " | ".join(cells))


if __name__ == "__main__":
    main()
