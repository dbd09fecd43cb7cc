"""Atheris fuzz targets for the native modules and the pipeline.

    python fuzz/targets.py TARGET [libFuzzer options] [CORPUS_DIR ...]
    python fuzz/targets.py --list

Every target draws its arguments from the fuzzer's bytes, calls the code and
checks what must hold whatever the input (offsets inside the text, round
trips, types). Ordinary exceptions for bad arguments are expected; an
internal error, a wrong result or a crash is a finding. To add a target,
write a function taking an `Input` and decorate it with `@target("name")`;
`engine` calls every public function of `quelt_redact._engine` it finds, so
new engine entry points are fuzzed without a change here (ENGINE_ARGS and
ENGINE_CHECKS give one well-formed arguments and checks on its result).
"""

from __future__ import annotations

import atexit
import contextlib
import functools
import inspect
import json
import os
import pickle
import shutil
import struct
import sys
import tempfile
from collections.abc import Callable

import atheris

with atheris.instrument_imports():
    import quelt_redact
    from quelt_redact import _core
    from quelt_redact._entities import Entities
    from quelt_redact._errors import KeyFileError

try:
    from quelt_redact import _engine
except ImportError:  # a build without the engine module
    _engine = None

TARGETS: dict[str, Callable[[Input], None]] = {}

# Characters that the tables, the normalizer and the markers care about.
_ALPHABET = (
    "0123456789 -+()@._:/#\n\t" "abcxyzAEIOUKkSsß" "我的手机号是住址北京市朝阳区张李明经理"
    "１２３４５６７８９０＠．－　" "ｱｲｳアイウカナ가나다한국" "\u200b\u200d\u00ad\ufeff\u0301" "ⓕˢ*(假)" "\U0001f600é"
)
_SAMPLES = (
    "13812345678", "alice@corp.cn", "4111 1111 1111 1111", "110101199003071234", "192.168.1.10",
    "00:1A:2B:3C:4D:5E", "+49 30 12345678", "(555) 555-0123", "my name is", "我", "I am", "SSN 078-05-1120",
    "A123456789", "京A12345", "P-00001", "[手机号已脱敏]", "sk-" + "a" * 40, "version 1.2.3", "订单号",
)
_LANGS = ("shared", "zh", "en", "ja", "ko", "de", "uk", "in", "br", "xx", "")
_STRATEGIES = ("realistic", "category", "pseudonym", "mask", "landline_mask", "name_mask", "remove", "keep", "bogus")


def target(name: str) -> Callable[[Callable[[Input], None]], Callable[[Input], None]]:
    def register(fn: Callable[[Input], None]) -> Callable[[Input], None]:
        TARGETS[name] = fn
        return fn

    return register


class Input:
    """Typed values drawn from the fuzzer's bytes."""

    def __init__(self, data: bytes) -> None:
        self.fdp = atheris.FuzzedDataProvider(data)

    def int(self, lo: int, hi: int) -> int:
        return self.fdp.ConsumeIntInRange(lo, hi)

    def bool(self) -> bool:
        return self.fdp.ConsumeBool()

    def pick(self, seq):
        return seq[self.int(0, len(seq) - 1)]

    def text(self, max_len: int = 200) -> str:
        """Mostly interesting characters and samples, sometimes raw code points."""
        parts: list[str] = []
        for _ in range(self.int(0, max_len)):
            kind = self.int(0, 9)
            if kind < 6:
                parts.append(self.pick(_ALPHABET))
            elif kind < 8:
                parts.append(self.pick(_SAMPLES))
            else:
                c = self.int(0, 0x10FFFF)
                parts.append(chr(c) if not 0xD800 <= c <= 0xDFFF else "?")
            if self.fdp.remaining_bytes() == 0:
                break
        return "".join(parts)

    def texts(self, n: int = 4, max_len: int = 30) -> list[str]:
        return [self.text(max_len) for _ in range(self.int(0, n))]

    def pattern(self) -> str:
        """A regular expression: usually well formed, sometimes not."""
        pieces = (r"\d", r"\d{2,4}", r"[a-z]+", r"\w+", r"\s*", "(?<!\\d)", "(?!\\d)", "(?i)", "|", "(?:", ")",
                  "(?P<g>", "+", "*", "?", ".", "@", "中", r"\b", "^", "$", "{0,3}", "[", r"\u4e00", "\\")
        return "".join(self.pick(pieces) if self.int(0, 4) else self.pick(_ALPHABET) for _ in range(self.int(1, 12)))

    def spans(self, length: int, n: int = 6) -> list[tuple[int, int]]:
        out = []
        for _ in range(self.int(0, n)):
            a = self.int(0, length + 2)
            out.append((a, self.int(0, length + 2)))
        return out

    def entities(self, text: str) -> list[_core.PatternMatch]:
        out = []
        for start, end in self.spans(len(text)):
            if self.int(0, 3):
                start, end = sorted((min(start, len(text)), min(end, len(text))))
            type_ = self.pick(("phone", "email", "person", "organization", "id_number", "self_reference",
                               "age", "date_of_birth", "address", "t"))
            piece = text[start:end] if start <= end <= len(text) else self.text(8)
            out.append(_core.PatternMatch(piece, type_, start, end, self.pick((1.0, 0.3, 0.9)), self.int(0, 3)))
        return out


def _check_matches(text: str, matches: list[_core.PatternMatch]) -> None:
    starts = [m.start for m in matches]
    assert starts == sorted(starts), "matches are not sorted by start"
    for m in matches:
        assert 0 <= m.start <= m.end <= len(text), (m.start, m.end, len(text))
        assert text[m.start : m.end] == m.text, "match text differs from its span"


@target("match")
def fuzz_match(inp: Input) -> None:
    text = inp.text(300)
    if inp.bool():
        patterns = [dict(p) for p in _core.builtin_patterns(inp.pick(_LANGS[:-2]))]
    else:
        patterns = [{"type": "t", "pattern": inp.pattern(), "check_context": inp.bool(),
                     "group": inp.pick((None, "g", "x")), "validator": inp.pick((None, "iban_mod97", "luhn"))}
                    for _ in range(inp.int(1, 3))]
    try:
        matches = _core.match_patterns(text, patterns)
    except ValueError:
        return  # an invalid user pattern
    _check_matches(text, matches)
    merged = _core.merge_entities(matches)
    if all(m.start < m.end for m in matches):
        assert all(a.end <= b.start for a, b in zip(merged, merged[1:])), "merged entities overlap"


@target("normalize")
def fuzz_normalize(inp: Input) -> None:
    text = inp.text(300)
    normalized, offset_map = _core.normalize_text(text)
    if offset_map is None:
        assert normalized == text, "changed text without an offset map"
    else:
        assert all(0 <= o <= len(text) for o in offset_map), "offset outside the original"
        assert all(a <= b for a, b in zip(offset_map, offset_map[1:])), "offset map not monotone"
    spans = inp.spans(len(normalized))
    try:
        mapped = _core.map_spans_to_original(spans, offset_map, len(text))
    except ValueError:
        return
    for (a, b), (s, e) in zip(spans, mapped):
        if a < b <= len(normalized):
            assert 0 <= s <= e <= len(text), ("mapped span outside the original", (a, b), (s, e))
    langs = _core.detect_languages(text)
    assert langs and set(langs) <= {"zh", "ja", "ko", "en"}


def _type_info(inp: Input, types: set[str]) -> dict:
    info = {}
    for t in types:
        entry = {"strategy": inp.pick(_STRATEGIES), "default_strategy": inp.pick(_STRATEGIES)}
        if inp.bool():
            entry["faker_name"] = inp.pick(_core.builtin_faker_names() + ["nope"])
        if inp.bool():
            entry.update(label=inp.text(6), replacement=inp.text(6), prefix=inp.text(3),
                         visible_prefix=inp.int(0, 5), visible_suffix=inp.int(0, 5))
        info[t] = entry
    return info


@target("replace")
def fuzz_replace(inp: Input) -> None:
    text = inp.text(120)
    entities = inp.entities(text)
    key = {inp.text(8): inp.text(8) for _ in range(inp.int(0, 3))} or None
    try:
        redacted, new_key, aliases, _ = _core.replace(
            text, entities, salt=inp.pick((None, 7, b"salt", -1)), key=key,
            type_info=_type_info(inp, {e.type for e in entities}),
            unified_prefix=inp.pick((None, "U")), keep_whitelist=frozenset(inp.texts(2, 4)),
        )
    except (ValueError, TypeError, OverflowError):
        return
    assert isinstance(redacted, str) and all(isinstance(v, str) for v in new_key.values())
    assert set(aliases) <= set(new_key) | set(key or {}), "alias of an unknown fake"
    _core.restore(redacted, {r: o for r, o in new_key.items() if r}, aliases)


@target("restore")
def fuzz_restore(inp: Input) -> None:
    text = inp.text(200)
    key = {inp.text(10): inp.text(10) for _ in range(inp.int(0, 5))}
    key.pop("", None)
    aliases = {f: inp.texts(2, 8) for f in list(key)[: inp.int(0, 2)]}
    marker = inp.pick((None, "fake", "superscript", "asterisk", "paren", "none", inp.text(3)))
    try:
        _core.resolve_marker(marker) if marker is not None else None
        restored = _core.restore(text, key, aliases, marker)
    except ValueError:
        return
    assert isinstance(restored, str)
    _core.check_restore_safety(inp.text(100), text, key)
    _core.normalize_grammar_en(text, list(key.values()))
    _core.restore_grammar_en(text)
    overrides = None if inp.bool() else {"phone_zh": inp.texts(2, 6), "email_shared": []}
    for s, e, t in _core.scan_for_pollution(text, overrides):
        assert 0 <= s <= e <= len(text) and isinstance(t, str)
    try:
        marked = _core.mark_for_display(text, list(key), marker or "fake")
        _core.strip_display_markers(marked, marker or "fake")
    except ValueError:
        pass


@target("fakers")
def fuzz_fakers(inp: Input) -> None:
    value, type_ = inp.text(20), inp.text(10)
    salt = inp.pick((0, 1, -(2**63), 2**63 - 1, b"k", bytearray(b"xy"), None))
    try:
        resolved = _core.resolve_salt(salt)
        seed = _core.seed_from_value(value, type_, resolved)
    except ValueError:
        return
    assert len(seed) == 32 and isinstance(resolved, bytes)
    _core.type_seed_offset(type_)
    rng = _core.ShakeRng(seed)
    a = inp.int(-(2**63), 2**63 - 1)
    b = inp.int(-(2**63), 2**63 - 1)
    try:
        n = rng.randint(a, b)
        assert a <= n <= b, "randint outside its range"
    except ValueError:
        assert a > b
    seq = inp.texts(3, 3)
    try:
        assert rng.choice(seq) in seq
    except IndexError:
        assert not seq
    name = inp.pick(_core.builtin_faker_names())
    used = set(inp.texts(3, 12))
    try:
        fake, aliases = _core.generate_unique_fake(name, value, type_, b"salt", used)
    except ValueError:
        return
    assert fake not in used and isinstance(aliases, list)
    _core.builtin_faker_name(type_, inp.pick(_LANGS))


@target("masks")
def fuzz_masks(inp: Input) -> None:
    value = inp.text(30)
    try:
        masked = _core.mask_value(value, inp.text(8), inp.int(0, 40), inp.int(0, 40))
    except (ValueError, OverflowError):
        masked = None
    assert masked is None or isinstance(masked, str)
    _core.mask_name(value)
    _core.mask_landline(value)
    label = inp.text(6)
    used = set(inp.texts(6, 8))
    out = _core.resolve_collision(label, used)
    assert out not in used, "collision not resolved"


@target("pseudonym")
def fuzz_pseudonym(inp: Input) -> None:
    lo = inp.int(0, 2**32 - 1) if inp.bool() else inp.int(0, 20)
    hi = lo + inp.int(0, 20) if inp.bool() else inp.int(0, 2**32 - 1)
    hi = min(hi, 2**32 - 1)
    existing = {f"P-{inp.int(0, 30):05}": inp.text(4) for _ in range(inp.int(0, 4))}
    try:
        gen = _core.PseudonymGenerator(prefix=inp.pick(("P", "", "ORG")), code_range=(lo, hi),
                                       seed=inp.pick((None, 0, inp.int(0, 2**64 - 1))), existing_key=existing)
    except ValueError:
        assert lo > hi
        return
    codes: dict[str, str] = {}
    for _ in range(inp.int(0, 8)):
        entity = inp.text(4)
        try:
            code = gen.get(entity)
        except ValueError:
            return  # every number up to 2**32 - 1 taken
        assert codes.setdefault(entity, code) == code, "code of an entity changed"
    assert len(set(codes.values())) == len(codes), "two entities share a code"


_NO_ARGS = [n for n in _core.__all__ if n[0].islower() and not inspect.signature(getattr(_core, n)).parameters]


@target("tables")
def fuzz_tables(inp: Input) -> None:
    getattr(_core, inp.pick(_NO_ARGS))()
    try:
        _core.builtin_patterns(inp.pick(_LANGS) if inp.bool() else inp.text(4))
    except ValueError:
        pass


@target("pipeline")
def fuzz_pipeline(inp: Input) -> None:
    langs = None if inp.bool() else (inp.pick(("zh", "en", "de", "ja")),)
    strategies = {t: inp.pick(_STRATEGIES[:-2]) for t in ("phone", "email", "person") if inp.bool()}
    redactor = quelt_redact.Redactor(languages=langs, strategies=strategies, salt=inp.int(0, 3))
    text = inp.text(300)
    redaction = redactor.redact(text)
    for e in redaction.entities:
        assert text[e.start : e.end] == e.text
    if not redaction.warnings:
        assert redaction.restore(redaction.text) == text, "round trip lost the text"
    answer = inp.text(100) + redaction.text
    redaction.check(answer)
    chat = quelt_redact.Conversation(redactor)
    chat.redact(text)
    chat.redact(inp.text(100))
    again = quelt_redact.Conversation.from_dict(chat.to_dict(), redactor)
    assert again.restore(answer) == chat.restore(answer)
    # A Redaction pickles its entities compactly and comes back equal.
    back = pickle.loads(pickle.dumps(redaction))
    assert back == redaction and back.entities == tuple(redaction.entities), "pickled Redaction differs"
    assert back.restore(answer) == redaction.restore(answer)
    # The streamed restore of a chunked answer equals the restore of the whole.
    marker = inp.pick((None, "fake", "asterisk"))
    shown = redaction.restore(answer, marker)
    assert "".join(redaction.restore_stream(_chunks(inp, answer), marker)) == shown, "stream differs from restore"
    assert "".join(chat.restore_stream(_chunks(inp, answer))) == chat.restore(answer)
    # A version-2 key file saved and loaded restores and checks as the live conversation.
    path = os.path.join(_scratch(), "key.json")
    try:
        chat.save(path)
        loaded = quelt_redact.Conversation.load(path, redactor)
        with open(path, encoding="utf-8") as f:
            assert json.load(f)["version"] == 2, "saved a key file of another version"
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(path)
    assert loaded.to_dict() == chat.to_dict(), "key file did not round-trip"
    assert loaded.restore(answer) == chat.restore(answer)
    assert loaded.check(answer) == chat.check(answer)


@functools.cache
def _scratch() -> str:
    """One folder per fuzzing process, in memory where the system has it: a disk's fsync took a quarter of a run."""
    base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    folder = tempfile.mkdtemp(prefix="quelt-fuzz-", dir=base)
    atexit.register(shutil.rmtree, folder, True)
    return folder


def _chunks(inp: Input, text: str) -> list[str]:
    """text cut into pieces: single characters, short runs or long ones, empty pieces now and then."""
    mode = inp.int(0, 3)
    if mode == 0:
        return list(text)
    out, at = [], 0
    while at < len(text):
        n = inp.int(0, (4, 16, 200)[mode - 1]) if inp.fdp.remaining_bytes() else len(text)
        out.append(text[at : at + n])
        at += n
    return out


_RECORD = struct.Struct("<QQII")


def _entity_state(inp: Input) -> tuple[list, list, bytes, list]:
    """A valid EntityArray state and the PatternMatch tuple it stands for."""
    if inp.bool():
        text = inp.text(200)
        redaction = quelt_redact.Redactor(salt=1).redact(text)
        kinds, texts, records = redaction.entities._array.state()
        return kinds, texts, records, list(redaction.entities)
    kinds = [(inp.pick(("phone", "email", "t", inp.text(4))), inp.pick((1.0, 0.5, -0.0, float("inf"))), inp.int(0, 255))
             for _ in range(inp.int(1, 3))]
    texts = list(dict.fromkeys(inp.texts(4, 10))) or [""]
    rows, want = [], []
    for _ in range(inp.int(0, 6)):
        start = inp.int(0, 2**64 - 1) if not inp.int(0, 7) else inp.int(0, 300)
        end = start + inp.int(0, 20) if start < 2**63 else start
        t, k = inp.int(0, len(texts) - 1), inp.int(0, len(kinds) - 1)
        rows.append(_RECORD.pack(start, end, t, k))
        want.append(_core.PatternMatch(texts[t], kinds[k][0], start, end, kinds[k][1], kinds[k][2]))
    return kinds, texts, b"".join(rows), want


def _mutate(inp: Input, value: object, depth: int = 0) -> object:
    """value with one part changed: a byte, an item, a type or a number at its edge."""
    kind = inp.int(0, 7)
    if kind == 0 or depth > 3:
        return _value(inp)
    if isinstance(value, bytes) and value:
        i = inp.int(0, len(value) - 1)
        if kind == 1:
            return value[:i]
        return value[:i] + bytes([inp.int(0, 255)]) + value[i + 1 :]
    if isinstance(value, (list, tuple)) and value:
        items = list(value)
        i = inp.int(0, len(items) - 1)
        if kind == 1:
            del items[i]
        elif kind == 2:
            items.append(_mutate(inp, items[i], depth + 1))
        else:
            items[i] = _mutate(inp, items[i], depth + 1)
        return type(value)(items)
    if isinstance(value, dict) and value:
        items = dict(value)
        k = inp.pick(list(items))
        if kind == 1:
            del items[k]
        elif kind == 2:
            items[inp.text(6)] = _mutate(inp, items[k], depth + 1)
        else:
            items[k] = _mutate(inp, items[k], depth + 1)
        return items
    if isinstance(value, bool):
        return inp.pick((not value, 1, None))
    if isinstance(value, int):
        return inp.pick((-1, 2**32, 2**64, 2**64 - 1, 2**63, value + 1, float(value), str(value), True))
    if isinstance(value, float):
        return inp.pick((float("nan"), 1, "1.0", -1e308))
    if isinstance(value, str):
        return inp.pick((value.encode(), value + inp.text(3), "", "\ud800", None))
    return _value(inp)


def _check_entities(got: Entities, want: list) -> None:
    eager = tuple(want)
    assert len(got) == len(eager) and got == eager and eager == tuple(got), "entities differ from the tuple"
    assert hash(got) == hash(eager)
    n = len(eager)
    for i in range(-n - 1, n + 1):
        try:
            item = got[i]
        except IndexError:
            assert not -n <= i < n, "index in range refused"
            continue
        assert item == eager[i], "item differs"
    for sl in (slice(None), slice(1, None), slice(None, -1), slice(None, None, -1), slice(1, 5, 2), slice(5, 1)):
        assert got[sl] == eager[sl], ("slice differs", sl)
    assert pickle.loads(pickle.dumps(got)) == got, "entities did not survive a pickle"


@target("entities")
def fuzz_entities(inp: Input) -> None:
    """EntityArray from states: valid ones equal their tuple, broken ones fail cleanly."""
    kinds, texts, records, want = _entity_state(inp)
    array = _engine.EntityArray(kinds, texts, records)
    _check_entities(Entities(array), want)
    assert array.same(_engine.EntityArray(*array.state())), "state() does not rebuild the array"
    for _ in range(inp.int(1, 4)):
        state = [kinds, texts, records]
        where = inp.int(0, 3)
        if where < 3:
            state[where] = _mutate(inp, state[where])
        else:
            state = [_value(inp) for _ in range(inp.int(0, 4))]
        try:
            broken = _engine.EntityArray(*state)
        except (ValueError, TypeError, OverflowError):
            continue
        # Accepted: every part must read back, and sequence behaviour holds.
        items = broken.items(0, len(broken))
        assert len(items) == len(broken) and all(isinstance(m, _core.PatternMatch) for m in items)
        _check_entities(Entities(broken), items)


class _Boom(Exception):
    pass


def _source(inp: Input, chunks: list[str], stop: BaseException | None):
    """The chunks as a generator that may end by raising `stop`."""
    cut = inp.int(0, len(chunks))
    yield from chunks[:cut]
    if stop is not None:
        raise stop
    yield from chunks[cut:]


def _answer(inp: Input, redaction: object, marker: str | None) -> str:
    """An answer that repeats replacements, in the forms models write them, among random text."""
    fakes = [f for f in redaction.key if f] + [a for forms in redaction.aliases.values() for a in forms]
    parts = []
    for _ in range(inp.int(0, 8)):
        if fakes and inp.int(0, 2):
            f = inp.pick(fakes)
            parts.append(inp.pick((f, f.upper(), f.lower(), f.replace(" ", ""), f.replace("-", " "), f[:-1])))
        else:
            parts.append(inp.text(20))
    answer = "".join(parts)
    if marker is not None and fakes and inp.bool():
        answer = _core.mark_for_display(answer, fakes, marker)
    return answer


@target("stream")
def fuzz_stream(inp: Input) -> None:
    """Restorer.restore_stream: any chunking joins to the restore of the whole."""
    redactor = quelt_redact.Redactor(languages=inp.pick((None, ("en",), ("zh", "en"))), salt=inp.int(0, 3))
    redaction = redactor.redact(inp.text(200))
    marker = inp.pick((None, "circled_f", "asterisk", "chinese", "none", "fake"))
    restorer = _engine.Restorer(dict(redaction.key), {f: list(a) for f, a in redaction.aliases.items()},
                                [redaction.text], marker)
    answer = _answer(inp, redaction, marker)
    whole = restorer.restore(answer)
    chunks = _chunks(inp, answer)
    assert "".join(restorer.restore_stream(chunks)) == whole, "restore_stream differs from restore"
    assert "".join(restorer.restore_stream(iter(chunks))) == whole
    action = inp.int(0, 4)
    if action == 4:  # the source steps or closes its own iterator: refused, never a step on a freed stream
        holder: list = []
        cut = inp.int(0, len(chunks))
        reenter = inp.pick((lambda it: next(it), lambda it: it.close()))

        def source():
            yield from chunks[:cut]
            reenter(holder[0])
            yield from chunks[cut:]

        it = restorer.restore_stream(source())
        holder.append(it)
        try:
            for _ in it:
                pass
        except RuntimeError as exc:
            assert "already running" in str(exc), exc
        else:
            raise AssertionError("a step from inside the source was taken")
        assert next(it, None) is None, "iteration went on after the source failed"
    elif action == 0:  # the source fails midway: its own exception comes out
        boom = _Boom("source failed")
        it = restorer.restore_stream(_source(inp, chunks, boom))
        try:
            for _ in it:
                pass
        except _Boom as exc:
            assert exc is boom, "a different exception came out"
        else:
            raise AssertionError("the source's exception was lost")
        assert next(it, None) is None, "iteration went on after the source failed"
    elif action == 1:  # a chunk that is not a str
        bad = inp.pick((b"x", 7, None, bytearray(b"y"), ["z"]))
        spliced = list(chunks)
        spliced.insert(inp.int(0, len(spliced)), bad)
        try:
            "".join(restorer.restore_stream(spliced))
        except TypeError:
            pass
        else:
            raise AssertionError("a chunk that is not a str was taken")
    elif action == 2:  # closed midway: it ends, and stays ended
        it = restorer.restore_stream(chunks)
        got = [next(it, "") for _ in range(inp.int(0, 3))]
        it.close()
        it.close()
        assert next(it, None) is None, "iteration went on after close()"
        assert whole.startswith("".join(got)), "pieces before close() are not a prefix of the restore"
    else:  # the public API over the same answer
        assert "".join(redaction.restore_stream(iter(chunks), marker)) == redaction.restore(answer, marker)
        try:
            redaction.restore_stream(inp.pick((7, None, 1.5)))
        except TypeError:
            pass
        else:
            raise AssertionError("a non-iterable source was taken")


_SENT_FIELDS = ("turns", "unknown", "entries", "counts", "flags", "aliases", "reserved", "addresses")


def _has_surrogate(value: object) -> bool:
    if isinstance(value, str):
        return any(0xD800 <= ord(c) <= 0xDFFF for c in value)
    if isinstance(value, dict):
        return any(_has_surrogate(k) or _has_surrogate(v) for k, v in value.items())
    if isinstance(value, (list, tuple)):
        return any(_has_surrogate(v) for v in value)
    return False


@target("sent")
def fuzz_sent(inp: Input) -> None:
    """Key files' summaries of what was sent: valid ones round-trip, broken ones fail with KeyFileError."""
    redactor = quelt_redact.Redactor(salt=inp.int(0, 3))
    chat = quelt_redact.Conversation(redactor)
    for _ in range(inp.int(1, 3)):
        chat.redact(inp.text(120))
    data = chat.to_dict()
    answer = inp.text(60) + "".join(inp.pick(list(chat.key) or [""]) for _ in range(inp.int(0, 3)))
    again = quelt_redact.Conversation.from_dict(data, redactor)
    assert again.to_dict() == data, "a valid summary did not round-trip"
    assert again.restore(answer) == chat.restore(answer) and again.check(answer) == chat.check(answer)
    for _ in range(inp.int(1, 3)):
        broken = dict(data)
        if inp.int(0, 3) and "sent" in broken:
            sent = dict(broken["sent"])
            field = inp.pick(_SENT_FIELDS)
            sent[field] = _mutate(inp, sent.get(field, _value(inp)))
            if inp.int(0, 4) == 0:
                del sent[inp.pick(list(sent))]
            broken["sent"] = sent
        else:
            broken = _mutate(inp, broken)
        try:
            loaded = quelt_redact.Conversation.from_dict(broken, redactor)
        except KeyFileError:
            continue
        # Accepted: it must work as a conversation, not fail later, but for a
        # lone surrogate in the key, refused as in any other text.
        try:
            loaded.restore(answer)
        except UnicodeEncodeError:
            assert _has_surrogate(broken.get("key")) or _has_surrogate(broken.get("aliases")), "late failure"
            continue
        loaded.check(answer)
        "".join(loaded.restore_stream(_chunks(inp, answer)))
        loaded.redact(inp.text(40))
        saved = loaded.to_dict()
        assert quelt_redact.Conversation.from_dict(saved, redactor).to_dict() == saved, "loaded summary drifts"


def _engine_functions() -> list[tuple[str, Callable[..., object]]]:
    if _engine is None:
        return []
    names = getattr(_engine, "__all__", None) or [n for n in dir(_engine) if not n.startswith("_")]
    return [(n, getattr(_engine, n)) for n in names if callable(getattr(_engine, n))]


def _value(inp: Input, depth: int = 0) -> object:
    kind = inp.int(0, 9 if depth < 2 else 4)
    if kind <= 2:
        return inp.text(60)
    if kind == 3:
        return inp.int(-5, 2**33)
    if kind == 4:
        return None
    if kind == 5:
        return inp.bool()
    if kind == 6:
        return [_value(inp, depth + 1) for _ in range(inp.int(0, 3))]
    if kind == 7:
        return {inp.text(6): _value(inp, depth + 1) for _ in range(inp.int(0, 3))}
    if kind == 8:
        return frozenset(inp.texts(3, 6))
    return inp.entities(inp.text(30))


def _reporting_args(inp: Input) -> tuple[tuple, dict]:
    patterns = [{"type": "t", "pattern": inp.pattern()} for _ in range(inp.int(1, 3))]
    return (inp.text(300), patterns if inp.bool() else _core.builtin_patterns("shared")), {}


def _check_reporting(args: tuple, result: object) -> None:
    matches, limited = result
    _check_matches(args[0], matches)
    assert limited == sorted(set(limited)) and all(0 <= i < len(args[1]) for i in limited)


# Well-formed arguments, and the checks on the result, for engine functions
# that random values would rarely reach; any other function gets random ones.
def _restorer_args(inp: Input) -> tuple[tuple, dict]:
    key = {inp.text(10): inp.text(10) for _ in range(inp.int(0, 5))}
    key.pop("", None)
    aliases = {f: inp.texts(2, 8) for f in list(key)[: inp.int(0, 2)]}
    kwargs: dict = {"_answer": inp.text(200)}
    if inp.bool():  # a summary of earlier texts, well formed or one part changed
        n = len(key) + inp.int(0, 2)
        record = ([inp.int(0, 3) for _ in range(n)], [inp.int(0, 15) for _ in range(n)],
                  {inp.text(8): (inp.int(0, 3), inp.int(0, 15)) for _ in range(inp.int(0, 2))},
                  inp.texts(2, 8), inp.texts(2, 20), inp.int(0, n), inp.int(0, n))
        kwargs["record"] = _mutate(inp, record) if inp.int(0, 3) == 0 else record
        kwargs["known"] = [inp.int(0, n + 1)] if inp.bool() else None
    return (key, aliases, [inp.text(100)], inp.pick((None, "fake", "asterisk"))), kwargs


def _check_restorer(args: tuple, restorer: object) -> None:
    answer = args[-1]
    whole = restorer.restore(answer)
    restorer.report(answer)
    restorer.check(args[2][0], answer, False)
    stream = restorer.stream()
    # Fed in pieces, the stream gives what one restore of the whole answer gives.
    pieces = [answer[i : i + 7] for i in range(0, len(answer), 7)]
    for _ in range(2):  # after finish the same stream takes the next answer
        assert "".join(stream.feed(p) for p in pieces) + stream.finish() == whole, "stream differs from restore"
    assert "".join(restorer.restore_stream(list(answer))) == whole, "restore_stream differs from restore"


def _check_scan(args: tuple, result: object) -> None:
    _check_matches(args[0], result)


# Well-formed arguments, and the checks on the result, for engine functions
# that random values would rarely reach; any other function gets random ones.
# An argument maker may pass extra values to its check as keywords starting with "_".
ENGINE_ARGS: dict[str, Callable[[Input], tuple[tuple, dict]]] = {
    "match_patterns_reporting": _reporting_args,
    "shift_matches": lambda inp: ((inp.entities(inp.text(40)), inp.int(-50, 50)), {}),
    "scan_table": lambda inp: ((inp.text(300), inp.pick(_LANGS)), {}),
    "choose_tables": lambda inp: ((inp.text(200),), {}),
    "detection_table": lambda inp: ((inp.pick(_LANGS),), {}),
    "repeat_values": lambda inp: ((t := inp.text(120), inp.entities(t)), {}),
    "Restorer": _restorer_args,
    "EntityArray": lambda inp: ((st := _entity_state(inp))[:3], {"_want": st[3]}),
}
ENGINE_CHECKS: dict[str, Callable[[tuple, object], None]] = {
    "match_patterns_reporting": _check_reporting,
    "scan_table": _check_scan,
    "Restorer": _check_restorer,
    "EntityArray": lambda args, array: _check_entities(Entities(array), args[-1]),
}


@target("engine")
def fuzz_engine(inp: Input) -> None:
    functions = _engine_functions()
    if not functions:
        return
    name, fn = inp.pick(functions)
    shaped = name in ENGINE_ARGS and inp.int(0, 3) > 0
    if shaped:
        args, kwargs = ENGINE_ARGS[name](inp)
    else:
        try:
            params = list(inspect.signature(fn).parameters.values())
        except (TypeError, ValueError):
            params = []
        args = tuple(_value(inp) for p in params if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD))
        kwargs = {p.name: _value(inp) for p in params if p.kind == p.KEYWORD_ONLY and inp.bool()}
    extra = tuple(kwargs.pop(k) for k in [k for k in kwargs if k.startswith("_")])
    try:
        result = fn(*args, **kwargs)
    except (TypeError, ValueError, OverflowError, KeyError, IndexError, RuntimeError, UnicodeError):
        return
    if shaped and name in ENGINE_CHECKS:
        ENGINE_CHECKS[name]((*args, *extra), result)


def main() -> None:
    if len(sys.argv) < 2 or sys.argv[1] not in TARGETS:
        print("targets: " + " ".join(TARGETS), file=sys.stderr if len(sys.argv) < 2 or sys.argv[1] != "--list" else sys.stdout)
        sys.exit(0 if sys.argv[1:2] == ["--list"] else 2)
    fn = TARGETS[sys.argv[1]]

    def one(data: bytes) -> None:
        fn(Input(data))

    atheris.instrument_all()  # coverage of the targets' own branches guides the inputs too
    atheris.Setup([sys.argv[0], *sys.argv[2:]], one)
    atheris.Fuzz()


if __name__ == "__main__":
    main()
