"""Batch runs of the command line: many files, JSON Lines fields and CSV columns,
streamed record by record over a pool of worker processes."""

from __future__ import annotations

import gc
import io
import json
import os
import sys
import tempfile
import threading
import warnings
from collections import Counter, deque
from collections.abc import Callable, Generator, Iterator, Sequence
from dataclasses import dataclass, field
from typing import IO, TYPE_CHECKING, Any

from ._keyfile import KEY_FORMAT, _key_data, _plain_aliases
from ._redactor import Redactor
from ._staging import Writer, remove, root_for

if TYPE_CHECKING:
    from concurrent.futures import Future

# A chunk is the unit of work sent to a process: big enough to pay for the trip, small enough
# that the records in flight stay a few megabytes.
_CHUNK_RECORDS = 64
_CHUNK_BYTES = 256 * 1024
# Chunks in flight per process: keeps every process busy while memory stays bounded.
_PENDING_PER_JOB = 3

class BatchError(Exception):
    """A problem with the input of a batch run: one line on stderr, exit status 2."""


@dataclass(frozen=True)
class Source:
    """One input file and the name its output and keys go under."""

    path: str  # "-" for standard input
    name: str  # relative to the directory given, or the file's base name
    # None: not asked yet. A directory's files are sized as their chunks are made, while the
    # workers run, rather than one by one before any work starts.
    size: int | None


@dataclass(frozen=True)
class Layout:
    """What a record is: a whole file, JSON Lines fields or CSV columns."""

    fields: tuple[str, ...] = ()
    columns: tuple[str, ...] = ()

    @property
    def kind(self) -> str:
        return "jsonl" if self.fields else "csv" if self.columns else "text"


def default_jobs() -> int:
    """The cores this process may run on (taskset and cgroups included)."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def collect_sources(paths: Sequence[str]) -> list[Source]:
    """The files named and, for a directory, every regular file below it (hidden ones left out)."""
    out: list[Source] = []
    for path in paths or ["-"]:
        if path == "-":
            out.append(Source("-", "stdin", 0))
        elif os.path.isdir(path):
            found: list[Source] = []
            _walk(path, "", found)
            if not found:
                raise BatchError(f"directory {path} holds no files")
            out.extend(found)
        elif os.path.isfile(path):
            out.append(Source(path, os.path.basename(path), os.path.getsize(path)))
        else:
            raise BatchError(f"cannot read {path}: no such file or directory")
    names = Counter(s.name for s in out)
    doubled = sorted(n for n, c in names.items() if c > 1)
    if doubled:
        raise BatchError(
            f"two inputs would both be written as {doubled[0]}; give a directory, or files with distinct names"
        )
    return out


def _walk(top: str, prefix: str, found: list[Source]) -> None:
    # Sorted, so outputs and keys come in the same order on every run.
    with os.scandir(top) as it:
        entries = sorted((e for e in it if not e.name.startswith(".")), key=lambda e: e.name)
    for entry in entries:
        name = prefix + entry.name
        if entry.is_dir():
            _walk(entry.path, name + os.sep, found)
        elif entry.is_file():
            found.append(Source(entry.path, name, None))


def _size(source: Source) -> int:
    if source.size is not None:
        return source.size
    try:
        return os.stat(source.path).st_size
    except OSError:
        return 0  # the worker that reads it says what is wrong


def _sized(sources: Sequence[Source], progress: bool) -> Sequence[Source]:
    """The sources with every size known, for a progress bar's total; as they were without one."""
    if not progress:
        return sources
    return [s if s.size is not None else Source(s.path, s.name, _size(s)) for s in sources]


# ---- reading records ------------------------------------------------------------------------

@dataclass
class _Chunk:
    source: int  # index into the run's sources
    first: int  # record number of the first record
    records: list[Any] = field(default_factory=list)
    size: int = 0
    members: list[int] | None = None  # whole files: the source of each record


@dataclass(frozen=True)
class _FileJob:
    """A whole file that a worker reads, treats and writes itself, so file I/O runs in parallel too."""

    path: str
    target: str
    name: str  # what the keys file calls it


def _open_binary(source: Source) -> IO[bytes]:
    try:
        return sys.stdin.buffer if source.path == "-" else open(source.path, "rb")
    except OSError as exc:
        raise BatchError(f"cannot read {source.path}: {exc.strerror or exc}") from None


def _decode(data: bytes, where: str) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise BatchError(
            f"{where} is not UTF-8 text (bad byte at offset {exc.start}); convert it first, "
            "for example with: iconv -f GB18030 -t UTF-8"
        ) from None


class _CsvHeader:
    """The header row of one CSV source and the positions of the chosen columns."""

    def __init__(self, row: list[str], columns: Sequence[str], where: str, newline: str) -> None:
        missing = [c for c in columns if c not in row]
        if missing:
            raise BatchError(f"{where} has no column {missing[0]!r} (its header: {', '.join(row[:12])})")
        self.row = row
        self.positions = [row.index(c) for c in columns]
        self.newline = newline


def _records(source: Source, layout: Layout, headers: dict[int, _CsvHeader], index: int) -> Iterator[tuple[Any, int]]:
    """(record, bytes) pairs of one source, read as a stream."""
    f = _open_binary(source)
    try:
        if layout.kind == "text":
            data = f.read()
            yield _decode(data, source.path), len(data)
        elif layout.kind == "jsonl":
            for line in f:
                # Parsed in the worker; only the line travels.
                yield line, len(line)
        else:
            import csv  # here: runs without CSV start without it

            # The header's line ending is kept for the output.
            head = f.peek(1 << 16)[: 1 << 16] if hasattr(f, "peek") else b""
            newline = "\r\n" if b"\r\n" in head.split(b"\n", 1)[0] + b"\n" else "\n"
            # A cell may hold a whole ticket; the default limit of 128 KiB would refuse it.
            csv.field_size_limit(max(csv.field_size_limit(), 2**31 - 1))
            text = io.TextIOWrapper(f, encoding="utf-8", newline="")
            try:
                reader = csv.reader(text)
                first = next(reader, None)
                if first is None:
                    raise BatchError(f"{source.path} is empty; a CSV input needs a header row")
                headers[index] = _CsvHeader(first, layout.columns, source.path, newline)
                yield None, 0  # the header's place: lets the writer start the file
                for row in reader:
                    yield row, sum(len(c) for c in row) + len(row)
            except UnicodeDecodeError as exc:
                raise BatchError(f"{source.path} is not UTF-8 text (bad byte near offset {exc.start})") from None
            except csv.Error as exc:
                raise BatchError(f"{source.path} line {reader.line_num}: not valid CSV ({exc})") from None
            finally:
                text.detach()
    finally:
        if f is not sys.stdin.buffer:
            f.close()


def _file_chunks(sources: Sequence[Source], out_dir: str) -> Iterator[_Chunk]:
    chunk = _Chunk(0, 0, members=[])
    for index, source in enumerate(sources):
        chunk.records.append(_FileJob(source.path, os.path.join(out_dir, source.name), source.name))
        chunk.members.append(index)  # type: ignore[union-attr]
        chunk.size += _size(source)
        if len(chunk.records) >= _CHUNK_RECORDS // 4 or chunk.size >= _CHUNK_BYTES:
            yield chunk
            chunk = _Chunk(index + 1, 0, members=[])
    if chunk.records:
        yield chunk


def _chunks(
    sources: Sequence[Source], layout: Layout, headers: dict[int, _CsvHeader], out_dir: str | None
) -> Iterator[_Chunk]:
    if layout.kind == "text" and out_dir is not None and all(s.path != "-" for s in sources):
        yield from _file_chunks(sources, out_dir)
        return
    for index, source in enumerate(sources):
        chunk = _Chunk(index, 0)
        number = 0
        for record, size in _records(source, layout, headers, index):
            if record is None:
                yield _Chunk(index, -1)  # the CSV header: written before any row
                continue
            chunk.records.append(record)
            chunk.size += size
            number += 1
            if len(chunk.records) >= _CHUNK_RECORDS or chunk.size >= _CHUNK_BYTES:
                yield chunk
                chunk = _Chunk(index, number)
        if chunk.records or number == 0:
            yield chunk


# ---- the work of one process ----------------------------------------------------------------

_worker: dict[str, Any] = {}


def _init_worker(
    redactor: Redactor | None,
    layout: Layout,
    marker: str | None = None,
    shared: tuple[dict[str, str], dict[str, list[str]]] | None = None,
    keys: str | None = None,  # redact: "lines" (one key per record), "shared" or None (no keys kept)
    stage: str | None = None,  # the run's staging folder for whole output files
) -> None:
    _worker.clear()
    _worker.update(redactor=redactor, layout=layout, marker=marker, shared=shared, keys=keys, stage=stage)
    warnings.simplefilter("ignore")  # notes come back in the results, once, without values


@dataclass
class _Done:
    """What a worker sends back for one record."""

    output: Any  # the text, the JSON line (bytes) or the CSV row
    key: dict[str, str]
    aliases: dict[str, list[str]]
    notes: tuple[str, ...]
    entities: int
    leftovers: int = 0  # restore: fakes and reserved-range values still in the answer


class _RecordError(Exception):
    """A record that cannot be handled; the message names the record, never its values."""


def _texts_of(record: Any, layout: Layout, positions: list[int]) -> tuple[Any, list[tuple[Any, str]]]:
    """The record as a mutable object and (slot, text) for every text to treat."""
    if isinstance(record, _FileJob):
        try:
            with open(record.path, "rb") as f:
                data = f.read()
        except OSError as exc:
            raise _RecordError(f"cannot be read: {exc.strerror or exc}") from None
        try:
            return record, [(None, data.decode("utf-8"))]
        except UnicodeDecodeError as exc:
            raise _RecordError(
                f"is not UTF-8 text (bad byte at offset {exc.start}); convert it first, "
                "for example with: iconv -f GB18030 -t UTF-8"
            ) from None
    if layout.kind == "text":
        return record, [(None, record)]
    if layout.kind == "csv":
        row = list(record)
        return row, [(p, row[p]) for p in positions if p < len(row)]
    try:
        line = record.decode("utf-8")
    except UnicodeDecodeError as exc:
        raise _RecordError(f"is not UTF-8 text (bad byte at offset {exc.start})") from None
    if not line.strip():
        return None, []
    try:
        obj = json.loads(line)
    except ValueError as exc:
        raise _RecordError(f"is not valid JSON ({exc.msg} at column {exc.colno})") from None
    if not isinstance(obj, dict):
        raise _RecordError(f"is a JSON {type(obj).__name__}, not an object with fields")
    slots = []
    for name in layout.fields:
        value = obj.get(name)
        if value is None:
            continue
        if not isinstance(value, str):
            raise _RecordError(
                f"has a {type(value).__name__} in field {name!r}; only text fields can be redacted "
                "(store the value as a JSON string)"
            )
        slots.append((name, value))
    return obj, slots


def _write_file(job: _FileJob, text: str) -> None:
    # Whole or absent, never half written; see _staging.
    writer = _worker.get("files")
    if writer is None:
        writer = _worker["files"] = Writer(_worker.get("stage"))
    writer.write(job.target, text.encode("utf-8"))


def _rebuild(record: Any, obj: Any, layout: Layout, done: list[tuple[Any, str]]) -> Any:
    if isinstance(record, _FileJob):
        try:
            _write_file(record, done[0][1])
        except OSError as exc:
            raise _RecordError(f"cannot be written to {record.target}: {exc.strerror or exc}") from None
        return None
    if layout.kind == "text":
        return done[0][1] if done else record
    if layout.kind == "csv":
        for slot, text in done:
            obj[slot] = text
        return obj
    if obj is None or all(obj[slot] == text for slot, text in done):
        return record  # untouched: the line stays byte for byte as it was
    for slot, text in done:
        obj[slot] = text
    end = b"\r\n" if record.endswith(b"\r\n") else b"\n" if record.endswith(b"\n") else b""
    return json.dumps(obj, ensure_ascii=False).encode("utf-8") + end


@dataclass
class _Redacted:
    """What a worker sends back for one chunk: everything the parent needs in a few objects."""

    outputs: list[Any]  # per record (None for a file the worker wrote); JSON Lines: one joined blob
    keys: bytes  # the chunk's lines of the keys file, encoded
    pairs: list[tuple[dict[str, str], dict[str, list[str]]]] | None  # --shared-key: each record's key
    entities: int
    notes: Counter[Any]  # the records' RedactionWarnings, counted
    failed: tuple[int, str] | None = None  # (offset, message) of the record that stopped the chunk


def _redact_chunk(positions: list[int], records: list[Any], name: str, first: int) -> _Redacted:
    """Redact a chunk; stops at its first bad record, which the parent reports in input order."""
    redactor: Redactor = _worker["redactor"]
    layout: Layout = _worker["layout"]
    keys_mode = _worker.get("keys")
    out = _Redacted([], b"", [] if keys_mode == "shared" else None, 0, Counter())
    lines: list[str] = []
    dumps = json.dumps
    for offset, record in enumerate(records):
        try:
            obj, slots = _texts_of(record, layout, positions)
            result = None
            done = []
            for slot, text in slots:
                # One key per record: a value keeps its replacement across the record's fields.
                result = redactor.redact(text, key=result)
                done.append((slot, result.text))
                out.entities += len(result.entities)
                out.notes.update(result.warnings)
            output = _rebuild(record, obj, layout, done)
        except _RecordError as exc:
            out.failed = (offset, str(exc))
            break
        except ValueError as exc:
            out.failed = (offset, f"cannot be redacted: {exc}")
            break
        out.outputs.append(output)
        key = dict(result.key) if result else {}
        aliases = _plain_aliases(result.aliases) if result else {}
        if keys_mode == "lines":
            # Empty keys too: the keys file then lists every record, and restore can tell a
            # record without personal data from a file it was never given.
            file = record.name if isinstance(record, _FileJob) else name
            number = 0 if isinstance(record, _FileJob) else first + offset
            lines.append(dumps({"file": file, "record": number, "key": key, "aliases": aliases}, ensure_ascii=False))
        elif out.pairs is not None:
            out.pairs.append((key, aliases))
    if lines:
        out.keys = ("\n".join(lines) + "\n").encode("utf-8")
    if layout.kind == "jsonl" and out.outputs:
        out.outputs = [b"".join(out.outputs)]
    return out


def _restore_chunk(positions: list[int], items: list[tuple[Any, Any, Any]]) -> list[_Done | str]:
    from ._columns import restorer

    layout: Layout = _worker["layout"]
    marker = _worker.get("marker")
    out: list[_Done | str] = []
    for record, key, aliases in items:
        try:
            obj, slots = _texts_of(record, layout, positions)
            if key is None:
                # The shared key is compiled once per process.
                if "shared_restorer" not in _worker:
                    _worker["shared_restorer"] = restorer(*(_worker.get("shared") or ({}, {})), marker)
                restore = _worker["shared_restorer"]
            elif key:
                restore = restorer(key, aliases, marker)
            else:
                # Nothing to put back, but a fake of another record is still worth reporting.
                if "empty_restorer" not in _worker:
                    _worker["empty_restorer"] = restorer({}, {}, marker)
                restore = _worker["empty_restorer"]
            done = []
            leftovers = 0
            for slot, text in slots:
                if restore is None:
                    done.append((slot, text))
                    continue
                restored, _, left, _, _ = restore.report(text)
                done.append((slot, restored))
                leftovers += len(left)
            out.append(_Done(_rebuild(record, obj, layout, done), {}, {}, (), 0, leftovers))
        except _RecordError as exc:
            out.append(str(exc))
        except ValueError as exc:
            out.append(f"cannot be restored: {exc}")
    return out


# ---- running chunks in order ----------------------------------------------------------------

_WORKER_DIED = (
    "a worker process died or could not be started (killed, or out of memory); nothing was written. "
    "Run again with fewer --jobs"
)


def _start_method() -> str:
    import multiprocessing

    # Here other threads are alive (or there is no fork): a forked child could inherit a held lock.
    return "forkserver" if "forkserver" in multiprocessing.get_all_start_methods() else "spawn"


def _in_order(
    chunks: Iterator[_Chunk],
    work: Callable[..., Any],
    jobs: int,
    initializer: Callable[..., None],
    initargs: tuple[Any, ...],
    payload: Callable[[_Chunk], tuple[Any, ...]],
) -> Iterator[tuple[_Chunk, Any]]:
    """Results chunk by chunk in input order, with a bounded number of chunks in flight."""
    if jobs <= 1:
        with warnings.catch_warnings():  # the worker's filters stay inside the run
            initializer(*initargs)
            for chunk in chunks:
                yield chunk, (work(*payload(chunk)) if chunk.first >= 0 else [])
        return
    if hasattr(os, "fork") and threading.active_count() == 1:
        yield from _forked(chunks, work, jobs, initializer, initargs, payload)
        return
    # Imported here: a run on one core, and every other command, starts without them.
    import multiprocessing
    from concurrent.futures import ProcessPoolExecutor
    from concurrent.futures.process import BrokenProcessPool

    context = multiprocessing.get_context(_start_method())
    pending: deque[tuple[_Chunk, Future[Any] | None]] = deque()
    with ProcessPoolExecutor(jobs, mp_context=context, initializer=initializer, initargs=initargs) as pool:
        try:
            for chunk in chunks:
                future = pool.submit(work, *payload(chunk)) if chunk.first >= 0 else None
                pending.append((chunk, future))
                while len(pending) > jobs * _PENDING_PER_JOB:
                    done_chunk, done = pending.popleft()
                    yield done_chunk, done.result() if done else []
            while pending:
                done_chunk, done = pending.popleft()
                yield done_chunk, done.result() if done else []
        except BaseException as exc:
            for _, future in pending:
                if future is not None:
                    future.cancel()
            if isinstance(exc, BrokenProcessPool):
                raise BatchError(_WORKER_DIED) from None
            raise


def _forked(
    chunks: Iterator[_Chunk],
    work: Callable[..., Any],
    jobs: int,
    initializer: Callable[..., None],
    initargs: tuple[Any, ...],
    payload: Callable[[_Chunk], tuple[Any, ...]],
) -> Iterator[tuple[_Chunk, Any]]:
    # Forking a single-threaded process starts a worker in a millisecond, with the package
    # imported and the Redactor compiled; other threads could leave a lock held in the child.
    from ._workers import ForkPool, WorkerDied

    # The collector then leaves the inherited objects alone: a worker shares their pages
    # instead of copying each one it would visit.
    gc.freeze()
    try:
        with ForkPool(jobs, work, initializer, initargs) as pool:
            tasks = ((chunk, payload(chunk) if chunk.first >= 0 else None) for chunk in chunks)
            for chunk, result in pool.in_order(tasks, jobs * _PENDING_PER_JOB):
                yield chunk, [] if result is None else result
    except WorkerDied:
        raise BatchError(_WORKER_DIED) from None
    finally:
        gc.unfreeze()


# ---- writing outputs and keys -----------------------------------------------------------------

class _Outputs:
    """One output stream per source: files under DIR written beside and renamed on success, or stdout."""

    def __init__(self, sources: Sequence[Source], out_dir: str | None, layout: Layout) -> None:
        self._sources = sources
        self._dir = out_dir
        self._layout = layout
        self._open: tuple[int, IO[bytes], str | None] | None = None
        self._csv: Any = None
        self._finished: list[tuple[str, str]] = []

    def target(self, index: int) -> str | None:
        return None if self._dir is None else os.path.join(self._dir, self._sources[index].name)

    def _stream(self, index: int) -> IO[bytes]:
        if self._open is not None and self._open[0] == index:
            return self._open[1]
        self._close_current()
        target = self.target(index)
        if target is None:
            stream, tmp = sys.stdout.buffer, None
        else:
            os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
            fd, tmp = tempfile.mkstemp(prefix=".quelt-", suffix=".tmp", dir=os.path.dirname(target) or ".")
            stream = os.fdopen(fd, "wb")
        self._open = (index, stream, tmp)
        self._csv = None
        return stream

    def _close_current(self) -> None:
        if self._open is None:
            return
        index, stream, tmp = self._open
        stream.flush()
        if tmp is not None:
            stream.close()
            self._finished.append((tmp, self.target(index) or ""))
        self._open = None

    def start(self, index: int, header: _CsvHeader | None) -> None:
        fresh = self._open is None or self._open[0] != index
        stream = self._stream(index)
        if header is not None and fresh:
            self._csv_writer(stream, header).writerow(header.row)
            self._flush_csv(stream)

    def _csv_writer(self, stream: IO[bytes], header: _CsvHeader) -> Any:
        if self._csv is None:
            import csv

            buffer = io.StringIO()
            self._csv = (buffer, csv.writer(buffer, lineterminator=header.newline))
        return self._csv[1]

    def _flush_csv(self, stream: IO[bytes]) -> None:
        buffer = self._csv[0]
        stream.write(buffer.getvalue().encode("utf-8"))
        buffer.seek(0)
        buffer.truncate()

    def write(self, index: int, output: Any, header: _CsvHeader | None) -> None:
        stream = self._stream(index)
        if self._layout.kind == "text":
            stream.write(output.encode("utf-8"))
        elif self._layout.kind == "jsonl":
            stream.write(output)
        else:
            assert header is not None
            self._csv_writer(stream, header).writerow(output)
            self._flush_csv(stream)

    def commit(self) -> None:
        self._close_current()
        for tmp, target in self._finished:
            os.chmod(tmp, 0o666 & ~_umask())
            os.replace(tmp, target)
        self._finished.clear()

    def abandon(self) -> None:
        if self._open is not None and self._open[2] is not None:
            self._open[1].close()
            self._finished.append((self._open[2], ""))
        self._open = None
        for tmp, _ in self._finished:
            try:
                os.unlink(tmp)
            except FileNotFoundError:
                pass
        self._finished.clear()


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


class _PrivateLines:
    """A JSON Lines file of keys: mode 0600 from its creation, renamed into place on success."""

    def __init__(self, path: str) -> None:
        self._path = path
        directory = os.path.dirname(os.path.abspath(path))
        fd, self._tmp = tempfile.mkstemp(prefix=".quelt-keys-", suffix=".tmp", dir=directory)
        self._f = os.fdopen(fd, "wb")

    def write_encoded(self, lines: bytes) -> None:
        """Lines of JSON, encoded by the worker that redacted their records."""
        self._f.write(lines)

    def commit(self) -> None:
        self._f.flush()
        os.fsync(self._f.fileno())
        self._f.close()
        os.chmod(self._tmp, 0o600)
        os.replace(self._tmp, self._path)

    def abandon(self) -> None:
        self._f.close()
        try:
            os.unlink(self._tmp)
        except FileNotFoundError:
            pass


class _Progress:
    """Records, bytes and ETA on a terminal; nothing when stderr is not one."""

    def __init__(self, total: int, enabled: bool) -> None:
        self._bar = None
        self.records = 0
        if enabled:
            try:
                from tqdm import tqdm
            except ImportError:
                return
            # No monitor thread: worker processes are then forked from a single-threaded process.
            tqdm.monitor_interval = 0
            self._bar = tqdm(total=total or None, unit="B", unit_scale=True, unit_divisor=1024,
                             file=sys.stderr, dynamic_ncols=True, leave=False, postfix="0 records")

    def advance(self, records: int, size: int) -> None:
        self.records += records
        if self._bar is not None:
            self._bar.set_postfix_str(f"{self.records} records", refresh=False)
            self._bar.update(size)

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()


def _finish(runner: Generator[Any, None, None] | None, stage: str | None) -> None:
    if runner is not None:
        runner.close()  # the workers end before their folder goes
    if stage is not None:
        remove(stage)


@dataclass
class Summary:
    records: int = 0
    entities: int = 0
    leftovers: int = 0
    leftover_records: int = 0
    notes: Counter[str] = field(default_factory=Counter)


def _where(source: Source, layout: Layout, number: int) -> str:
    if layout.kind == "text":
        return source.path if source.path != "-" else "standard input"
    unit = "line" if layout.kind == "jsonl" else "row"
    # Lines count from 1 as editors show them; CSV rows count data rows after the header.
    return f"{source.path if source.path != '-' else 'standard input'} {unit} {number + 1}"


def redact(
    redactor: Redactor,
    sources: Sequence[Source],
    layout: Layout,
    *,
    out_dir: str | None,
    key_out: str | None,
    shared_key: bool,
    jobs: int,
    progress: bool,
) -> Summary:
    """Redact every record of every source; outputs and keys are in place only if all went well."""
    sources = _sized(sources, progress)
    headers: dict[int, _CsvHeader] = {}
    outputs = _Outputs(sources, out_dir, layout)
    keys = _PrivateLines(key_out) if key_out and not shared_key else None
    merged: dict[str, str] = {}
    merged_aliases: dict[str, list[str]] = {}
    conflicts = 0
    summary = Summary()
    bar = _Progress(sum(s.size or 0 for s in sources), progress)

    def payload(chunk: _Chunk) -> tuple[Any, ...]:
        header = headers.get(chunk.source)
        return (header.positions if header else [], chunk.records, sources[chunk.source].name, chunk.first)

    keys_mode = "shared" if shared_key else "lines" if keys is not None else None
    stage = root_for(out_dir) if out_dir is not None and layout.kind == "text" else None
    runner = None
    try:
        chunks = _chunks(sources, layout, headers, out_dir)
        runner = _in_order(chunks, _redact_chunk, jobs, _init_worker, (redactor, layout, None, None, keys_mode, stage),
                           payload)
        for chunk, done in runner:
            if chunk.first < 0 or not chunk.records:
                outputs.start(chunk.source, headers.get(chunk.source))
                continue
            if done.failed is not None:
                offset, message = done.failed
                index = chunk.members[offset] if chunk.members is not None else chunk.source
                number = 0 if chunk.members is not None else chunk.first + offset
                raise BatchError(f"{_where(sources[index], layout, number)} {message}")
            for offset, output in enumerate(done.outputs):
                if output is not None:
                    index = chunk.members[offset] if chunk.members is not None else chunk.source
                    outputs.write(index, output, headers.get(index))
            summary.entities += done.entities
            summary.notes.update(done.notes)
            if done.pairs is not None:
                for key, aliases in done.pairs:
                    for replacement, original in key.items():
                        if merged.setdefault(replacement, original) != original:
                            conflicts += 1
                    merged_aliases.update(aliases)
            elif keys is not None:
                keys.write_encoded(done.keys)
            summary.records += len(chunk.records)
            bar.advance(len(chunk.records), chunk.size)
        if conflicts:
            raise BatchError(
                f"{conflicts} replacement(s) stand for different values in different records, so one shared "
                "key cannot restore them; use --strategy '*=consistent' (the default with --shared-key), "
                "or leave out --shared-key for one key per record"
            )
        if key_out and shared_key:
            from ._keyfile import write_private_json

            write_private_json(key_out, _key_data(merged, merged_aliases, None))
        if keys is not None:
            keys.commit()
        outputs.commit()
        return summary
    except BaseException:
        outputs.abandon()
        if keys is not None:
            keys.abandon()
        raise
    finally:
        _finish(runner, stage)
        bar.close()


# ---- restoring ---------------------------------------------------------------------------------

def is_record_keys(path: str) -> bool:
    """Whether `path` is a keys file of one key per record (else it is one key document)."""
    try:
        with open(path, "rb") as f:
            first = f.readline()
    except OSError:
        return False
    try:
        entry = json.loads(first)
    except ValueError:
        return False
    return isinstance(entry, dict) and "record" in entry and entry.get("format") != KEY_FORMAT


class RecordKeys:
    """A keys file of one key per record, read in step with the inputs, never whole."""

    def __init__(self, path: str) -> None:
        self._path = path
        self._starts: dict[str, int] = {}
        self._open: list[IO[bytes]] = []
        try:
            with open(path, "rb") as f:
                offset = 0
                last = None
                for number, line in enumerate(f, 1):
                    name, _ = self._entry(line, number)[:2]
                    if name != last:
                        if name in self._starts:
                            raise BatchError(f"keys file {path} line {number}: the keys of {name} are not together")
                        self._starts[name] = offset
                        last = name
                    offset += len(line)
        except OSError as exc:
            raise BatchError(f"cannot read keys file {path}: {exc.strerror or exc}") from None

    def _entry(self, line: bytes, number: int) -> tuple[str, int, dict[str, str], dict[str, list[str]]]:
        try:
            entry = json.loads(line)
            name, record, key, aliases = entry["file"], entry["record"], entry["key"], entry.get("aliases", {})
            ok = (
                isinstance(name, str) and isinstance(record, int) and isinstance(key, dict)
                and all(isinstance(k, str) and isinstance(v, str) for k, v in key.items())
                and isinstance(aliases, dict)
                and all(isinstance(a, list) and all(isinstance(x, str) for x in a) for a in aliases.values())
            )
        except (ValueError, KeyError, TypeError):
            ok = False
        if not ok:
            raise BatchError(
                f"keys file {self._path} line {number} is not a record key "
                "(write it with 'redact --key-out' in a batch run)"
            )
        return name, record, key, aliases

    def close(self) -> None:
        for f in self._open:
            f.close()
        self._open.clear()

    def files(self) -> list[str]:
        return list(self._starts)

    def reader(self, name: str) -> Callable[[int], tuple[dict[str, str], dict[str, list[str]]]]:
        """A function from record number (asked in increasing order) to that record's key."""
        state: dict[str, Any] = {"next": None, "done": False, "file": None}

        def key_of(number: int) -> tuple[dict[str, str], dict[str, list[str]]]:
            while not state["done"]:
                if state["file"] is None:
                    # Opened at first use: a directory of many files holds one open file at a time.
                    state["file"] = open(self._path, "rb")
                    self._open.append(state["file"])
                    state["file"].seek(self._starts[name])
                f = state["file"]
                if state["next"] is None:
                    line = f.readline()
                    entry = self._entry(line, 0) if line else None
                    if entry is None or entry[0] != name:
                        state["done"] = True
                        f.close()
                        break
                    state["next"] = entry
                _, record, key, aliases = state["next"]
                if record > number:
                    break
                state["next"] = None
                if record == number:
                    return key, aliases
            return {}, {}  # a record without personal data has no key line

        return key_of


def restore(
    sources: Sequence[Source],
    layout: Layout,
    *,
    out_dir: str | None,
    record_keys: RecordKeys | None,
    shared: tuple[dict[str, str], dict[str, list[str]]] | None,
    marker: str | None,
    jobs: int,
    progress: bool,
) -> Summary:
    """Put the originals back into every record; outputs are in place only if all went well."""
    sources = _sized(sources, progress)
    readers: dict[int, Callable[[int], tuple[dict[str, str], dict[str, list[str]]]]] = {}
    if record_keys is not None:
        files = record_keys.files()
        for index, source in enumerate(sources):
            if source.name in files:
                readers[index] = record_keys.reader(source.name)
            elif len(sources) == 1 and len(files) == 1:
                # One input, one keyed file: the answers of that file under another name.
                readers[index] = record_keys.reader(files[0])
            elif files:
                raise BatchError(f"the keys file has no keys for {source.name} (it has keys for {files[0]}, ...)")
    headers: dict[int, _CsvHeader] = {}
    outputs = _Outputs(sources, out_dir, layout)
    summary = Summary()
    bar = _Progress(sum(s.size or 0 for s in sources), progress)

    def payload(chunk: _Chunk) -> tuple[Any, ...]:
        header = headers.get(chunk.source)
        items = []
        for i, record in enumerate(chunk.records):
            key_of = readers.get(chunk.members[i] if chunk.members is not None else chunk.source)
            number = 0 if chunk.members is not None else chunk.first + i
            items.append((record, *(key_of(number) if key_of else (None, None))))
        return (header.positions if header else [], items)

    stage = root_for(out_dir) if out_dir is not None and layout.kind == "text" else None
    runner = None
    try:
        chunks = _chunks(sources, layout, headers, out_dir)
        runner = _in_order(chunks, _restore_chunk, jobs, _init_worker, (None, layout, marker, shared, None, stage),
                           payload)
        for chunk, results in runner:
            if chunk.first < 0 or not chunk.records:
                outputs.start(chunk.source, headers.get(chunk.source))
                continue
            for offset, done in enumerate(results):
                index = chunk.members[offset] if chunk.members is not None else chunk.source
                number = 0 if chunk.members is not None else chunk.first + offset
                if isinstance(done, str):
                    raise BatchError(f"{_where(sources[index], layout, number)} {done}")
                if done.output is not None:
                    outputs.write(index, done.output, headers.get(index))
                summary.leftovers += done.leftovers
                summary.leftover_records += done.leftovers > 0
            summary.records += len(results)
            bar.advance(len(results), chunk.size)
        outputs.commit()
        return summary
    except BaseException:
        outputs.abandon()
        raise
    finally:
        _finish(runner, stage)
        bar.close()
        if record_keys is not None:
            record_keys.close()


# ---- the command line's side -------------------------------------------------------------------

def wanted(args: Any) -> bool:
    """Whether a command line asks for a batch run rather than one text."""
    files = args.files or []
    return bool(
        len(files) > 1 or any(os.path.isdir(f) for f in files) or args.out or args.field or args.column
        or args.jobs is not None or getattr(args, "shared_key", False)
    )


def layout_of(args: Any) -> Layout:
    if args.field and args.column:
        raise BatchError("give --field for JSON Lines or --column for CSV, not both")
    return Layout(tuple(dict.fromkeys(args.field or ())), tuple(dict.fromkeys(args.column or ())))


def plan(args: Any) -> tuple[list[Source], Layout, int]:
    """Sources, layout and process count of a batch command line, checked before any work."""
    layout = layout_of(args)
    sources = collect_sources(args.files)
    if args.out is None and len(sources) > 1:
        raise BatchError("several inputs need --out DIR for their outputs")
    if args.out is not None:
        if os.path.exists(args.out) and not os.path.isdir(args.out):
            raise BatchError(f"--out {args.out} is a file; give a directory")
        out = os.path.realpath(args.out)
        # An input would be overwritten when --out is the folder it was found in.
        for path in {p for p in args.files if p != "-"}:
            folder = path if os.path.isdir(path) else os.path.dirname(path) or "."
            if os.path.realpath(folder) == out:
                raise BatchError(f"--out {args.out} would overwrite the input {path}; choose another directory")
    if sum(s.path == "-" for s in sources) > 1:
        raise BatchError("standard input can be read once only")
    jobs = default_jobs() if args.jobs is None else args.jobs
    if jobs < 1:
        raise BatchError("--jobs must be at least 1")
    return sources, layout, jobs
