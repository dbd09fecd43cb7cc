"""Redactor.redact against independent peers on one generated corpus, one call per message.

The corpus (chat messages, support tickets, log lines in English and Chinese)
is generated with Faker and python-stdnum from fixed seeds. Peers run only when
installed, and are never dependencies of the package: install them into a
separate environment, for example

    python -m venv --system-site-packages /tmp/peers
    /tmp/peers/bin/pip install datafog datafog-core presidio-analyzer presidio-anonymizer faker python-stdnum
    PYTHONPATH=build/engine/site taskset -c 3 /tmp/peers/bin/python benchmarks/bench_peers.py

Sides: quelt_redact (Redactor.redact, detect and replace; by default, and told
the corpus's languages), DataFog
(datafog.redact with engine="regex", Python backend and backend="rust" from
datafog-core) and Presidio (AnalyzerEngine with pattern recognizers on a
NoOpNlpEngine, then AnonymizerEngine). Presidio's e-mail recognizer asks
tldextract for the public-suffix list; it is pointed at tldextract's bundled
copy so that nothing is downloaded. Presidio runs on a slice of the corpus (it
is slow); every side reports MB/s over the bytes it was given.

Each side first runs over the whole corpus (best of three); then each peer and
each of our sides take turns over chunks of it, and the median ratio over the
chunks is printed, which a shared machine's slow phases move far less.

Run: taskset -c 3 python benchmarks/bench_peers.py [--quick] [--no-chunks]
"""

import random
import statistics
import sys
import time

from faker import Faker
from stdnum import iban, luhn
from stdnum.cn import ric

from quelt_redact import Redactor


def _card(rng):
    body = "4" + "".join(rng.choice("0123456789") for _ in range(14))
    digits = body + luhn.calc_check_digit(body)
    return " ".join(digits[i:i + 4] for i in range(0, 16, 4))


def _iban(rng):
    bban = "".join(rng.choice("0123456789") for _ in range(18))
    return "DE" + iban.calc_check_digits("DE00" + bban) + bban


def _cn_id(rng):
    body = f"11010{rng.randint(1, 9)}{rng.randint(1960, 2005)}{rng.randint(1, 12):02d}{rng.randint(1, 28):02d}{rng.randint(0, 999):03d}"
    return body + ric.calc_check_digit(body)


def corpus(total_bytes, seed=2026):
    """Messages until total_bytes UTF-8 bytes: a third chat lines, a third tickets, a third log lines."""
    rng = random.Random(seed)
    en, zh = Faker("en_US"), Faker("zh_CN")
    en.seed_instance(seed)
    zh.seed_instance(seed + 1)
    out, size = [], 0
    while size < total_bytes:
        kind = rng.random()
        if kind < 1 / 3:
            f = rng.choice([en, zh])
            msg = rng.choice([
                f"hi, I'm {f.name()}, reach me at {f.phone_number()} or {f.email()}",
                f"{f.sentence()} my card is {_card(rng)}, can you check?",
                f"{f.name()}：我的手机是{zh.phone_number()}，邮箱{en.email()}",
                f"{f.sentence()} {f.sentence()}",
            ])
        elif kind < 2 / 3:
            msg = (
                f"Ticket #{rng.randint(10000, 99999)}\nCustomer: {en.name()}\nEmail: {en.email()}\n"
                f"Phone: {en.phone_number()}\nSSN: {en.ssn()}\nAddress: {en.address().replace(chr(10), ', ')}\n"
                f"IBAN: {_iban(rng)}\n{en.paragraph(nb_sentences=4)}\n"
                f"客户{zh.name()}，身份证{_cn_id(rng)}，地址{zh.address()}。{zh.paragraph(nb_sentences=2)}"
            )
        else:
            msg = (
                f"{en.date_time().isoformat()} INFO login user={en.user_name()} ip={en.ipv4()} "
                f"mail={en.email()} agent=\"{en.user_agent()}\" status={rng.choice([200, 401, 403])}"
            )
        out.append(msg)
        size += len(msg.encode()) + 1
    return out


def timed(fn, messages, repeat):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        for m in messages:
            fn(m)
        best = min(best, time.perf_counter() - t0)
    return best


def peers():
    sides = {}
    try:
        import datafog

        datafog.redact("warm up a@b.co", engine="regex")
        sides["DataFog regex (python)"] = lambda m: datafog.redact(m, engine="regex").redacted_text
        try:
            datafog.redact("warm up a@b.co", engine="regex", backend="rust")
            sides["DataFog regex (rust core)"] = (
                lambda m: datafog.redact(m, engine="regex", backend="rust").redacted_text
            )
        except Exception as exc:  # noqa: BLE001 - a missing optional backend is reported, not fatal
            print(f"DataFog rust backend unavailable: {type(exc).__name__}: {exc}")
    except ImportError:
        print("DataFog not installed: skipped")
    try:
        import tldextract

        # The bundled suffix list: nothing is fetched.
        tldextract.extract = tldextract.TLDExtract(suffix_list_urls=(), cache_dir=None)
        from presidio_analyzer import AnalyzerEngine, RecognizerRegistry
        from presidio_analyzer.nlp_engine import NoOpNlpEngine
        from presidio_anonymizer import AnonymizerEngine

        nlp = NoOpNlpEngine(models=[{"lang_code": "en", "model_name": "noop"}])
        registry = RecognizerRegistry()
        registry.load_predefined_recognizers(nlp_engine=nlp)
        analyzer = AnalyzerEngine(nlp_engine=nlp, registry=registry, supported_languages=["en"])
        anonymizer = AnonymizerEngine()

        def presidio(m):
            return anonymizer.anonymize(text=m, analyzer_results=analyzer.analyze(text=m, language="en")).text

        presidio("warm up a@b.co")
        sides["Presidio patterns (NoOp NLP)"] = presidio
    except ImportError:
        print("Presidio not installed: skipped")
    return sides


def main():
    quick = "--quick" in sys.argv
    messages = corpus(300_000 if quick else 2_000_000)
    repeat = 1 if quick else 3
    total = sum(len(m.encode()) for m in messages)
    print(f"corpus: {len(messages)} messages, {total / 1e6:.2f} MB (chat, tickets, log lines; en and zh)")
    redactor = Redactor(salt=b"bench-peers")
    redactor.redact(messages[0])
    results = {"quelt_redact Redactor.redact": (timed(redactor.redact, messages, repeat), total)}
    # Told the corpus's languages, as Presidio is told "en": the UK, Indian and Japanese
    # tables that English and Chinese text bring in by default are left out.
    told = Redactor(salt=b"bench-peers", languages=("en", "zh"))
    told.redact(messages[0])
    results["quelt_redact languages=(en, zh)"] = (timed(told.redact, messages, repeat), total)
    t0 = time.perf_counter()
    redactor.redact_many(messages, threads=1)
    results["quelt_redact redact_many(threads=1)"] = (time.perf_counter() - t0, total)
    peer_sides = peers()
    for name, fn in peer_sides.items():
        part = messages
        if name.startswith("Presidio"):
            part = messages[: max(1, len(messages) // 20)]
        size = sum(len(m.encode()) for m in part)
        results[name] = (timed(fn, part, 1 if name.startswith("Presidio") else repeat), size)
    report(results, total)
    if "--no-chunks" not in sys.argv:
        chunked({"default": redactor.redact, "told (en, zh)": told.redact}, peer_sides, messages)


def chunked(ours, sides, messages):
    """Each peer against each of our sides in alternating chunks of the corpus (ours, theirs,
    ours again), so that a slow phase of a shared machine falls on both; the figure is the
    median over chunks of their time over ours."""
    print("\nside by side in alternating chunks (median over chunks of their time / ours):")
    for name, fn in sides.items():
        # Presidio takes milliseconds a message: its chunks are shorter, and run once.
        n, rounds = (100, 1) if name.startswith("Presidio") else (500, 3)
        for oname, o in ours.items():
            ratios, us, them = [], [], []
            for _ in range(rounds):
                for i in range(0, len(messages), n):
                    part = messages[i:i + n]
                    a = timed(o, part, 1)
                    b = timed(fn, part, 1)
                    a = (a + timed(o, part, 1)) / 2
                    ratios.append(b / a)
                    us.append(a / len(part) * 1e6)
                    them.append(b / len(part) * 1e6)
            print(f"  {name:30s} vs ours {oname:14s} {statistics.median(ratios):7.2f}x  "
                  f"(ours {statistics.median(us):6.1f} us/msg, theirs {statistics.median(them):8.1f} us/msg, "
                  f"chunks of {n})")


def report(results, total):
    ours = total / results["quelt_redact Redactor.redact"][0]
    told_rate = total / results["quelt_redact languages=(en, zh)"][0]
    print(f"{'':38s} {'':13s}   {'quelt_redact is':>15s}  {'told (en, zh) is':>16s}")
    for name, (seconds, size) in results.items():
        rate = size / seconds
        print(f"{name:38s} {rate / 1e6:8.2f} MB/s   {ours / rate:14.2f}x  {told_rate / rate:15.2f}x")


if __name__ == "__main__":
    main()
