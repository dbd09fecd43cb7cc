"""Batch runs of the command line: directories, JSON Lines fields, CSV columns, keys, restore."""

import csv
import fcntl
import io
import json
import os
import pty
import signal
import stat
import struct
import subprocess
import sys
import termios
import threading
import time

import pytest

from quelt_redact import SALT_ENV
from quelt_redact.cli import main

PHONES = [f"1381234{i:04d}" for i in range(40)]


@pytest.fixture(autouse=True)
def _fixed_salt(monkeypatch):
    monkeypatch.setenv(SALT_ENV, "batch-tests")


@pytest.fixture
def run(monkeypatch, capsysbinary):
    def run(*argv, stdin=b""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin), encoding="utf-8"))
        try:
            code = main([str(a) for a in argv])
        except SystemExit as exc:
            code = exc.code
        out, err = capsysbinary.readouterr()
        return code, out, err.decode("utf-8")

    return run


def tree(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in root.rglob("*") if p.is_file()}


@pytest.fixture
def tickets(tmp_path):
    root = tmp_path / "tickets"
    (root / "2024").mkdir(parents=True)
    for i, phone in enumerate(PHONES[:12]):
        folder = root / "2024" if i % 3 == 0 else root
        (folder / f"t{i:02d}.txt").write_text(f"工单{i}：客户电话{phone}，邮箱 user{i}@corp.cn\n", encoding="utf-8")
    (root / "empty.txt").write_text("", encoding="utf-8")
    (root / ".hidden").write_text("not an input 13800000000", encoding="utf-8")
    return root


@pytest.mark.parametrize("jobs", [1, 3])
def test_directory_round_trip_with_one_key_per_file(run, tickets, tmp_path, jobs):
    out, keys, back = tmp_path / "out", tmp_path / "keys.jsonl", tmp_path / "back"
    code, stdout, err = run("redact", tickets, "--out", out, "--key-out", keys, "--jobs", jobs)
    assert (code, stdout, err) == (0, b"", "")
    redacted = tree(out)
    assert set(redacted) == set(tree(tickets)) - {".hidden"}
    for name, data in redacted.items():
        assert not any(p.encode() in data for p in PHONES), name
    assert stat.S_IMODE(os.stat(keys).st_mode) == 0o600
    entries = [json.loads(line) for line in keys.read_text(encoding="utf-8").splitlines()]
    assert sorted(e["file"] for e in entries) == sorted(redacted)
    assert next(e for e in entries if e["file"] == "empty.txt")["key"] == {}

    code, _, err = run("restore", out, "--key", keys, "--out", back, "--jobs", jobs)
    assert (code, err) == (0, "")
    assert tree(back) == {n: d for n, d in tree(tickets).items() if n != ".hidden"}


def _csv_table(path, n=120):
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["id", "note", "phone"])
        for i in range(n):
            w.writerow([i, f'打{PHONES[i % 40]}\n或 user{i}@corp.cn', PHONES[(i + 7) % 40]])


@pytest.mark.parametrize("layout", ["files", "jsonl", "csv", "jsonl-shared", "stdout"])
def test_jobs_do_not_change_a_byte_of_outputs_or_keys(run, tickets, tmp_path, monkeypatch, layout):
    from quelt_redact import _batch

    # Small chunks: many of them in flight, over every worker, and out of order.
    monkeypatch.setattr(_batch, "_CHUNK_RECORDS", 8)
    monkeypatch.setattr(_batch, "_CHUNK_BYTES", 300)
    for i in range(40):
        (tickets / f"more{i:02d}.txt").write_text(f"电话{PHONES[i]}\n" * (i % 5 + 1), encoding="utf-8")
    argv = {
        "files": [tickets],
        "jsonl": [tmp_path / "d.jsonl", "--field", "body", "--field", "title"],
        "csv": [tmp_path / "t.csv", "--column", "note", "--column", "phone"],
        "jsonl-shared": [tmp_path / "d.jsonl", "--field", "body", "--shared-key"],
        "stdout": [tmp_path / "d.jsonl", "--field", "body", "--jobs"],
    }[layout]
    jsonl_dump(tmp_path / "d.jsonl")
    _csv_table(tmp_path / "t.csv")
    results = []
    for jobs in (1, 4):
        out, keys = tmp_path / f"o{jobs}", tmp_path / f"k{jobs}"
        args = [*argv, str(jobs)] if layout == "stdout" else [*argv, "--out", out, "--jobs", jobs]
        code, stdout, err = run("redact", *args, "--key-out", keys)
        assert (code, err) == (0, "")
        results.append((tree(out) if out.exists() else stdout, keys.read_bytes()))
        assert stat.S_IMODE(os.stat(keys).st_mode) == 0o600
    assert results[0] == results[1]
    assert results[0][0] and results[0][1]
    assert not [p for p in tmp_path.rglob(".quelt*")]


class _InterruptsOnMarker:
    """Ctrl-C at the terminal, while the workers run: SIGINT to the process that started the run.

    The pid is taken at construction, since with threads alive the workers come
    from a fork server and their parent is not the run's process."""

    def __init__(self):
        self.pid = os.getpid()

    def __call__(self, text):
        if "STOP-HERE" in text:
            os.kill(self.pid, signal.SIGINT)
            time.sleep(0.5)
        return []


def _fails_on_marker(text):
    if "FAIL-HERE" in text:
        raise RuntimeError("a detector's own bug")
    return []


@pytest.mark.parametrize("thread_alive", [False, True], ids=["forked", "fork-server"])
@pytest.mark.parametrize("expected", [KeyboardInterrupt, RuntimeError])
def test_an_interrupted_or_failing_parallel_run_leaves_nothing_and_no_process(tmp_path, expected, thread_alive):
    from quelt_redact import Redactor, _batch

    detector = _InterruptsOnMarker() if expected is KeyboardInterrupt else _fails_on_marker
    dump, out, keys = tmp_path / "d.jsonl", tmp_path / "out", tmp_path / "k.jsonl"
    marker = "STOP-HERE" if expected is KeyboardInterrupt else "FAIL-HERE"
    lines = [json.dumps({"b": f"电话{p}"}) + "\n" for p in PHONES * 20]
    lines[300] = json.dumps({"b": marker}) + "\n"
    dump.write_text("".join(lines), encoding="utf-8")
    redactor = Redactor(salt=1, detectors=[detector])
    sources = _batch.collect_sources([str(dump)])
    # Another live thread makes the run start its workers from a fork server instead of forking.
    release = threading.Event()
    other = threading.Thread(target=release.wait)
    if thread_alive:
        other.start()
    # A shell starts background jobs with SIGINT ignored; Ctrl-C must reach this run all the same.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with pytest.raises(expected):
            _batch.redact(redactor, sources, _batch.Layout(fields=("b",)), out_dir=str(out), key_out=str(keys),
                          shared_key=False, jobs=3, progress=False)
    finally:
        signal.signal(signal.SIGINT, previous)
        release.set()
        if thread_alive:
            other.join()
    assert not keys.exists() and not (out / "d.jsonl").exists()
    assert not [p for p in tmp_path.rglob(".quelt*")]
    deadline = time.monotonic() + 10
    while _leftover_workers() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert _leftover_workers() == []


def _children(pid):
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children") as f:
            found += [int(c) for c in f.read().split()]
    return found


def _leftover_workers():
    """Worker processes still there, waited for or not: this process's children
    (a zombie counts) and those of a fork server it started; the server and
    multiprocessing's resource tracker live on by design."""
    left = []
    for child in _children(os.getpid()):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as f:
                command = f.read()
        except FileNotFoundError:
            continue
        if b"multiprocessing.resource_tracker" in command:
            continue
        left += _children(child) if b"multiprocessing.forkserver" in command else [child]
    return left


def jsonl_dump(path, n=300):
    with open(path, "w", encoding="utf-8", newline="") as f:
        for i in range(n):
            phone = PHONES[i % len(PHONES)]
            if i == 5:
                f.write("\n")  # a blank line stays where it is
            record = {"id": i, "body": f"请回电{phone}", "title": f"关于{phone}的投诉", "meta": {"n": i}}
            if i % 7 == 0:
                record["title"] = None
            if i % 11 == 0:
                del record["body"]
            f.write(json.dumps(record, ensure_ascii=False) + ("\r\n" if i == 9 else "\n"))


def test_jsonl_fields_share_one_key_per_record_and_restore_exactly(run, tmp_path):
    dump, out, keys = tmp_path / "dump.jsonl", tmp_path / "out", tmp_path / "keys.jsonl"
    jsonl_dump(dump)
    code, _, err = run("redact", dump, "--field", "body", "--field", "title", "--out", out, "--key-out", keys,
                       "--jobs", 2)
    assert (code, err) == (0, "")
    lines = (out / "dump.jsonl").read_bytes().splitlines(keepends=True)
    assert len(lines) == 301 and lines[5] == b"\n" and lines[10].endswith(b"\r\n")
    records = [json.loads(line) for line in lines if line.strip()]
    for i, record in enumerate(records):
        assert record["id"] == i and record["meta"] == {"n": i}
        assert not any(p in json.dumps(record, ensure_ascii=False) for p in PHONES)
        if record.get("body") and record.get("title"):
            # One value, one replacement across the fields of a record.
            assert record["body"][3:] in record["title"]
    key_lines = [json.loads(line) for line in keys.read_text(encoding="utf-8").splitlines()]
    # Line numbers from 0, the blank line counted, every line listed.
    assert [e["record"] for e in key_lines] == list(range(301)) and key_lines[5]["key"] == {}

    # Model answers in a file of another name, with another field: restored record by record.
    answers = tmp_path / "answers.jsonl"
    with open(answers, "w", encoding="utf-8") as f:
        for line in lines:
            record = json.loads(line) if line.strip() else None
            f.write(json.dumps({"answer": f"已处理 {record.get('body')}"}, ensure_ascii=False) if record else "")
            f.write("\n")
    code, restored, err = run("restore", answers, "--field", "answer", "--key", keys)
    assert (code, err) == (0, "")
    got = [json.loads(line)["answer"] for line in restored.decode().splitlines() if line.strip()]
    assert got[1] == f"已处理 请回电{PHONES[1]}" and got[11] == "已处理 None"

    code, back, _ = run("restore", out / "dump.jsonl", "--field", "body", "--field", "title", "--key", keys)
    assert (code, back) == (0, dump.read_bytes())


def test_csv_columns_round_trip_with_quoting_and_newlines(run, tmp_path):
    table = tmp_path / "t.csv"
    with open(table, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["id", "note", "phone", "untouched"])
        for i in range(50):
            w.writerow([i, f'客户说："打{PHONES[i % 40]}"\n第二行, 逗号', PHONES[(i + 1) % 40], PHONES[i % 40]])
    keys = tmp_path / "k.jsonl"
    code, redacted, err = run("redact", table, "--column", "note", "--column", "phone", "--key-out", keys)
    assert (code, err) == (0, "")
    rows = list(csv.reader(io.StringIO(redacted.decode(), newline="")))
    assert rows[0] == ["id", "note", "phone", "untouched"] and len(rows) == 51
    assert redacted.count(b"\r\n") >= 51
    for i, row in enumerate(rows[1:]):
        assert row[3] == PHONES[i % 40]  # a column not named is left as it is
        assert not any(p in row[1] + row[2] for p in PHONES)
    answer = tmp_path / "a.csv"
    answer.write_bytes(redacted)
    code, back, _ = run("restore", answer, "--column", "note", "--column", "phone", "--key", keys)
    assert (code, back) == (0, table.read_bytes())


def test_shared_key_is_one_ordinary_key_of_consistent_codes(run, tmp_path):
    dump, key = tmp_path / "d.jsonl", tmp_path / "key.json"
    jsonl_dump(dump, 120)
    code, redacted, err = run("redact", dump, "--field", "body", "--shared-key", "--key-out", key, "--jobs", 3)
    assert (code, err) == (0, "")
    data = json.loads(key.read_text(encoding="utf-8"))
    phone_codes = {c: o for c, o in data["key"].items() if c.startswith("PHONE-")}
    # Every distinct phone once: the same value got the same code in every record.
    assert sorted(phone_codes.values()) == sorted({json.loads(l)["body"][3:] for l in dump.read_text().splitlines()
                                                   if l.strip() and "body" in json.loads(l)})
    answer = tmp_path / "answer.txt"
    answer.write_text(" ".join(list(phone_codes)[:3]), encoding="utf-8")
    # The single-text command reads the shared key as it is.
    code, restored, _ = run("restore", answer, "--key", key)
    assert (code, restored.decode()) == (0, " ".join(list(phone_codes.values())[:3]))


def test_shared_key_refuses_replacements_that_clash_across_records(run, tmp_path):
    dump = tmp_path / "d.jsonl"
    # Same mask for two phones: fine within one record, ambiguous in one key for all records.
    dump.write_text('{"b": "电话13812345678"}\n{"b": "电话13899995678"}\n', encoding="utf-8")
    out, key = tmp_path / "out", tmp_path / "key.json"
    code, _, err = run("redact", dump, "--field", "b", "--shared-key", "--strategy", "*=mask",
                       "--key-out", key, "--out", out)
    assert code == 2 and "stand for different values" in err
    assert not key.exists() and not (out / "d.jsonl").exists()
    assert not any(name.startswith(".quelt") for name in os.listdir(tmp_path))


@pytest.mark.parametrize(
    "content, argv, message",
    [
        ('{"b": 13812345678}\n', ["--field", "b"], "line 1 has a int in field 'b'"),
        ('{"b": "ok"}\n[1, 2]\n', ["--field", "b"], "line 2 is a JSON list"),
        ('{"b": "13812345678"\n', ["--field", "b"], "line 1 is not valid JSON"),
        ("id,note\n1,x\n", ["--column", "phone"], "has no column 'phone'"),
        ("", ["--column", "phone"], "needs a header row"),
        ('{"b": "x"}\n', ["--field", "b", "--column", "c"], "not both"),
    ],
)
def test_bad_records_exit_2_and_leave_nothing_behind(run, tmp_path, content, argv, message):
    src = tmp_path / "in.data"
    src.write_text(content, encoding="utf-8")
    out, keys = tmp_path / "out", tmp_path / "keys.jsonl"
    code, _, err = run("redact", src, *argv, "--out", out, "--key-out", keys)
    assert code == 2 and message in err, err
    assert "13812345678" not in err and "Traceback" not in err
    assert not keys.exists() and not out.exists() or not os.listdir(out)


def test_usage_mistakes_exit_2(run, tickets, tmp_path):
    a, b = tmp_path / "a.txt", tmp_path / "b.txt"
    a.write_text("x", encoding="utf-8")
    b.write_text("y", encoding="utf-8")
    cases = [
        (["redact", a, b], "need --out"),
        (["redact", tickets, "--out", tickets], "would overwrite the input"),
        (["redact", a, "--out", tmp_path], "would overwrite the input"),
        (["redact", a, "--out", a], "is a file"),
        (["redact", tmp_path / "nope", "--out", tmp_path / "o"], "no such file"),
        (["redact", a, "--jobs", "0"], "at least 1"),
        (["redact", tickets, "--out", tmp_path / "o", "--key", a], "a batch run starts fresh"),
    ]
    for argv, message in cases:
        code, _, err = run(*argv)
        assert code == 2 and message in err, (argv, err)
    keys = tmp_path / "keys.jsonl"
    keys.write_text("", encoding="utf-8")
    code, _, err = run("redact", tickets, "--out", tmp_path / "o", "--key-out", keys)
    assert code == 2 and "--force" in err


def test_non_utf8_file_in_a_directory_is_named(run, tmp_path):
    root = tmp_path / "in"
    root.mkdir()
    (root / "ok.txt").write_text("电话13812345678", encoding="utf-8")
    (root / "gbk.txt").write_bytes("电话13812345678".encode("gb18030"))
    code, _, err = run("redact", root, "--out", tmp_path / "out", "--jobs", 2)
    assert code == 2 and "gbk.txt is not UTF-8" in err and "iconv" in err


def test_restore_needs_keys_for_the_files_it_is_given(run, tickets, tmp_path):
    out, keys = tmp_path / "out", tmp_path / "keys.jsonl"
    assert run("redact", tickets, "--out", out, "--key-out", keys)[0] == 0
    other = tmp_path / "other.txt"
    other.write_text("hello", encoding="utf-8")
    code, _, err = run("restore", other, tickets / "t01.txt", "--key", keys, "--out", tmp_path / "b")
    assert code == 2 and "no keys for other.txt" in err
    keys.write_text('{"file": "t01.txt", "record": 0, "key": "nope"}\n', encoding="utf-8")
    code, _, err = run("restore", out, "--key", keys, "--out", tmp_path / "b2")
    assert code == 2 and "line 1 is not a record key" in err


def _cli(*argv, **kwargs):
    env = {**os.environ, SALT_ENV: "batch-tests"}
    return subprocess.run([sys.executable, "-m", "quelt_redact", *map(str, argv)], env=env, **kwargs)


def test_progress_bar_on_a_terminal_and_quiet_in_a_pipe(tickets, tmp_path):
    piped = _cli("redact", tickets, "--out", tmp_path / "o1", capture_output=True)
    assert piped.returncode == 0 and piped.stderr == b""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    try:
        shown = _cli("redact", tickets, "--out", tmp_path / "o2", stderr=slave, stdout=subprocess.DEVNULL)
        os.close(slave)
        chunks = []
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                break
            if not data:
                break
            chunks.append(data)
    finally:
        os.close(master)
    screen = b"".join(chunks).decode("utf-8", "replace")
    assert shown.returncode == 0
    assert "records" in screen and "B" in screen
    assert not any(p in screen for p in PHONES)


def test_restore_exits_3_when_an_answer_keeps_a_fake_no_key_restores(run, tmp_path):
    dump, keys = tmp_path / "d.jsonl", tmp_path / "k.jsonl"
    dump.write_text('{"b": "电话13812345678"}\n{"b": "没有个人信息"}\n', encoding="utf-8")
    code, redacted, _ = run("redact", dump, "--field", "b", "--key-out", keys)
    assert code == 0
    first = json.loads(redacted.decode().splitlines()[0])["b"]
    answers = tmp_path / "a.jsonl"
    # The second answer repeats the first record's fake, which its own key cannot restore.
    answers.write_text(json.dumps({"b": first}, ensure_ascii=False) + "\n"
                       + json.dumps({"b": f"回复 {first}"}, ensure_ascii=False) + "\n", encoding="utf-8")
    code, restored, err = run("restore", answers, "--field", "b", "--key", keys)
    assert code == 3 and "left in 1 record(s)" in err and "13812345678" not in err
    lines = [json.loads(line)["b"] for line in restored.decode().splitlines()]
    assert lines[0] == "电话13812345678" and lines[1] == f"回复 {first}"


def _dies_on_marker(text):
    if "DIE-NOW" in text:
        os._exit(3)  # a worker killed mid-run, as the out-of-memory killer would
    return []


def test_a_worker_that_dies_fails_the_run_cleanly(tmp_path):
    from quelt_redact import Redactor, _batch

    dump, out, keys = tmp_path / "d.jsonl", tmp_path / "out", tmp_path / "k.jsonl"
    dump.write_text("".join(json.dumps({"b": f"电话{p}"}) + "\n" for p in PHONES) + '{"b": "DIE-NOW"}\n',
                    encoding="utf-8")
    redactor = Redactor(salt=1, detectors=[_dies_on_marker])
    sources = _batch.collect_sources([str(dump)])
    with pytest.raises(_batch.BatchError, match="worker process died"):
        _batch.redact(redactor, sources, _batch.Layout(fields=("b",)), out_dir=str(out), key_out=str(keys),
                      shared_key=False, jobs=2, progress=False)
    assert not keys.exists() and not (out / "d.jsonl").exists()
    assert not [p for p in tmp_path.rglob(".quelt*")]


def test_no_worker_can_be_started_is_one_clear_error(run, tmp_path, monkeypatch):
    dump, out, keys = tmp_path / "d.jsonl", tmp_path / "out", tmp_path / "k.jsonl"
    jsonl_dump(dump, 20)

    def no_fork():
        raise BlockingIOError(11, "Resource temporarily unavailable")

    monkeypatch.setattr(os, "fork", no_fork)
    code, _, err = run("redact", dump, "--field", "body", "--out", out, "--key-out", keys, "--jobs", 2)
    assert code == 2 and "worker process" in err and "fewer --jobs" in err
    assert not keys.exists() and not [p for p in tmp_path.rglob(".quelt*")]


def _no_hard_links(src, dst, **kwargs):
    raise PermissionError(1, "Operation not permitted")


@pytest.mark.parametrize("placing", ["fresh", "over-earlier-outputs", "no-hard-links"])
@pytest.mark.parametrize("jobs", [1, 3])
def test_output_files_are_placed_whole_however_they_get_there(run, tickets, tmp_path, monkeypatch, placing, jobs):
    reference, out = tmp_path / "reference", tmp_path / "out"
    assert run("redact", tickets, "--out", reference, "--jobs", 1)[0] == 0
    if placing == "over-earlier-outputs":
        out.mkdir()
        for name in tree(reference):
            (out / name).parent.mkdir(parents=True, exist_ok=True)
            (out / name).write_bytes(b"an earlier, longer output that must go entirely\n" * 3)
    if placing == "no-hard-links":
        monkeypatch.setattr(os, "link", _no_hard_links)
    code, _, err = run("redact", tickets, "--out", out, "--jobs", jobs)
    assert (code, err) == (0, "")
    assert tree(out) == tree(reference)
    umask = os.umask(0)
    os.umask(umask)
    assert {stat.S_IMODE(p.stat().st_mode) for p in out.rglob("*.txt")} == {0o666 & ~umask}
    assert not [p for p in tmp_path.rglob(".quelt*")]


def test_a_worker_that_dies_writing_files_leaves_whole_files_and_no_staging(tmp_path):
    from quelt_redact import Redactor, _batch

    folder, out = tmp_path / "in", tmp_path / "out"
    folder.mkdir()
    for i, phone in enumerate(PHONES):
        (folder / f"t{i:02d}.txt").write_text(f"电话{phone}\n", encoding="utf-8")
    (folder / "t30.txt").write_text("DIE-NOW", encoding="utf-8")
    redactor = Redactor(salt=1, detectors=[_dies_on_marker])
    with pytest.raises(_batch.BatchError, match="worker process died"):
        _batch.redact(redactor, _batch.collect_sources([str(folder)]), _batch.Layout(), out_dir=str(out),
                      key_out=None, shared_key=False, jobs=2, progress=False)
    written = tree(out) if out.exists() else {}
    assert "t30.txt" not in written
    for name, data in written.items():
        assert data.startswith("电话".encode()) and data.endswith(b"\n") and b"1381234" not in data, name
    assert not [p for p in tmp_path.rglob(".quelt*")]


def test_chunks_larger_than_a_pipe_mix_with_small_ones_without_a_stall(tmp_path):
    # Records of 100 KB and more make chunks (and results) that do not fit in a pipe, so those
    # are never queued behind another; small ones between them are. A stall would hang, hence
    # the timeout; the outputs must still match a run on one process byte for byte.
    dump = tmp_path / "d.jsonl"
    with open(dump, "w", encoding="utf-8") as f:
        for i in range(460):
            size = 6000 if 200 <= i < 230 else 1
            body = f"电话{PHONES[i % 40]} " * size
            f.write(json.dumps({"id": i, "body": body}, ensure_ascii=False) + "\n")
    outputs = []
    for jobs in (1, 3):
        out, keys = tmp_path / f"o{jobs}", tmp_path / f"k{jobs}.jsonl"
        done = _cli("redact", dump, "--field", "body", "--out", out, "--key-out", keys, "--jobs", jobs,
                    capture_output=True, timeout=120)
        assert (done.returncode, done.stderr) == (0, b"")
        outputs.append(((out / "d.jsonl").read_bytes(), keys.read_bytes()))
    assert outputs[0] == outputs[1]
    assert b"1381234" not in outputs[1][0]
