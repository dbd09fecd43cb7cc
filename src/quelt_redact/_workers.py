"""Worker processes forked from the command line, fed one chunk at a time over pipes.

multiprocessing and concurrent.futures cost tens of milliseconds to import and start, about as
much as redacting a thousand tickets on four cores; a fork and two pipes per worker cost little.
"""

from __future__ import annotations

import os
import pickle
import select
import signal
import struct
import sys
from collections import deque
from collections.abc import Callable, Iterator
from typing import Any

_LENGTH = struct.Struct("<Q")


class WorkerDied(Exception):
    """A worker process ended without answering (killed, or out of memory)."""


def _pack(value: Any) -> bytes:
    body = pickle.dumps(value, pickle.HIGHEST_PROTOCOL)
    return _LENGTH.pack(len(body)) + body


def _write_all(fd: int, data: bytes) -> None:
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _send(fd: int, value: Any) -> None:
    _write_all(fd, _pack(value))


def _read_exactly(fd: int, size: int) -> bytes | None:
    parts, left = [], size
    while left:
        part = os.read(fd, min(left, 1 << 20))
        if not part:
            return None
        parts.append(part)
        left -= len(part)
    return b"".join(parts)


def _receive(fd: int) -> tuple[bool, Any]:
    """(True, message), or (False, None) once the other end is closed."""
    head = _read_exactly(fd, _LENGTH.size)
    if head is None:
        return False, None
    body = _read_exactly(fd, _LENGTH.unpack(head)[0])
    if body is None:
        return False, None
    return True, pickle.loads(body)


def _serve(tasks: int, results: int, work: Callable[..., Any]) -> None:
    while True:
        ok, args = _receive(tasks)
        if not ok:
            return
        try:
            reply = (True, work(*args))
        except BaseException as exc:  # sent back and raised in the parent, as a pool would
            reply = (False, exc)
        try:
            _send(results, reply)
        except BrokenPipeError:
            return  # the parent gave up the run
        except Exception:  # an exception (or result) that does not pickle: its kind still travels
            kind = type(reply[1]).__name__ if not reply[0] else "result"
            _send(results, (False, RuntimeError(f"unexpected {kind} in a worker")))


def _capacity(fd: int) -> int:
    """The bytes a pipe holds; where that cannot be asked, the least any pipe holds."""
    try:
        import fcntl

        return max(select.PIPE_BUF, fcntl.fcntl(fd, fcntl.F_GETPIPE_SZ))
    except (ImportError, AttributeError, OSError):
        return select.PIPE_BUF


class ForkPool:
    """Up to `jobs` processes, forked when there is work for them, after the caller's imports and
    set-up, which they share."""

    def __init__(self, jobs: int, work: Callable[..., Any], initializer: Callable[..., None],
                 initargs: tuple[Any, ...]) -> None:
        self._jobs = jobs
        self._start = (work, initializer, initargs)
        self._workers: list[tuple[int, int, int]] = []  # (pid, task fd, result fd)
        self._pipe_size = 0  # what every task pipe holds

    def _spawn(self) -> tuple[int, int, int]:
        for stream in (sys.stdout, sys.stderr):
            # A child would otherwise write the parent's buffered output a second time.
            if stream is not None:
                stream.flush()
        try:
            worker = self._fork(*self._start)
        except OSError:  # no process or pipe left to start one: as if the worker had died
            raise WorkerDied() from None
        self._workers.append(worker)
        return worker

    def _fork(self, work: Callable[..., Any], initializer: Callable[..., None],
              initargs: tuple[Any, ...]) -> tuple[int, int, int]:
        task_r, task_w = os.pipe()
        self._pipe_size = _capacity(task_w) if not self._workers else min(self._pipe_size, _capacity(task_w))
        try:
            result_r, result_w = os.pipe()
        except OSError:
            os.close(task_r)
            os.close(task_w)
            raise
        try:
            pid = os.fork()
        except OSError:
            for fd in (task_r, task_w, result_r, result_w):
                os.close(fd)
            raise
        if pid == 0:  # pragma: no cover - runs in the child, which never returns
            code = 0
            try:
                # Ctrl-C is the parent's to handle: it stops feeding us, and we end after the chunk.
                signal.signal(signal.SIGINT, signal.SIG_IGN)
                os.close(task_w)
                os.close(result_r)
                for _, other_task, other_result in self._workers:
                    # Held here, another worker's pipe would never report the parent's end closed.
                    os.close(other_task)
                    os.close(other_result)
                initializer(*initargs)
                _serve(task_r, result_w, work)
            except BaseException:
                code = 1
            finally:
                os._exit(code)  # no interpreter shutdown: the parent's buffers and files stay the parent's
        os.close(task_r)
        os.close(result_w)
        return pid, task_w, result_r

    def in_order(self, items: Iterator[tuple[Any, tuple[Any, ...] | None]], window: int) -> Iterator[tuple[Any, Any]]:
        """(tag, result) for each (tag, args) in order; args None is passed through with result None.

        A worker holds at most two chunks: the one it works on, and a next one that waits in its
        pipe so that it never idles while this process reads its result and picks more work. The
        next one is sent only if it fits in the pipe whole, so that no write of ours ever waits on
        a worker that is itself waiting to write its result. At most `window` chunks are read
        ahead of the consumer."""
        queued: dict[int, deque[tuple[int, Any]]] = {}  # result fd -> (number, tag) of its chunks in flight
        done: dict[int, tuple[Any, Any]] = {}
        waiting = select.poll()  # not select(): a process with many files open has descriptors past 1023
        sent = taken = 0
        source = iter(items)
        held: tuple[Any, bytes] | None = None  # a chunk read and packed, for which no worker had room yet
        exhausted = False
        while True:
            while not exhausted and sent - taken < window:
                if held is None:
                    try:
                        tag, args = next(source)
                    except StopIteration:
                        exhausted = True
                        break
                    if args is None:
                        done[sent] = (tag, None)
                        sent += 1
                        continue
                    held = (tag, _pack(args))
                worker = self._room_for(len(held[1]), queued)
                if worker is None:
                    break
                try:
                    _write_all(worker[1], held[1])
                except BrokenPipeError:
                    raise WorkerDied() from None
                chunks = queued.setdefault(worker[2], deque())
                if not chunks:
                    waiting.register(worker[2], select.POLLIN)
                chunks.append((sent, held[0]))
                held = None
                sent += 1
            if taken in done:
                yield done.pop(taken)
                taken += 1
            elif any(queued.values()):
                for fd, _ in waiting.poll():
                    chunks = queued[fd]
                    number, tag = chunks.popleft()
                    if not chunks:
                        waiting.unregister(fd)
                    ok, reply = _receive(fd)
                    if not ok:
                        raise WorkerDied()
                    succeeded, value = reply
                    if not succeeded:
                        raise value
                    done[number] = (tag, value)
            elif exhausted:
                return

    def _room_for(self, size: int, queued: dict[int, deque[tuple[int, Any]]]) -> tuple[int, int, int] | None:
        """The worker to send a chunk of `size` bytes to, started if need be; None: wait for a result."""
        for worker in reversed(self._workers):
            if not queued.get(worker[2]):
                return worker
        if len(self._workers) < self._jobs:
            # One process for the first chunk; from the second on, the others at once: after each
            # fork this process copies every page it writes, so forks spread between chunks pay
            # that again each time, and the last process starts late.
            for _ in range(1 if not self._workers else self._jobs - len(self._workers)):
                self._spawn()
            return self._workers[-1]
        if size <= self._pipe_size:
            for worker in self._workers:
                if len(queued[worker[2]]) < 2:
                    return worker
        return None

    def __enter__(self) -> ForkPool:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Stop the workers: each ends after its chunk in hand, which is never left half written."""
        workers, self._workers = self._workers, []
        for _, task_w, result_r in workers:
            # Closing the results too: a worker still writing one gets EPIPE instead of waiting on us.
            for fd in (task_w, result_r):
                try:
                    os.close(fd)
                except OSError:
                    pass
        for pid, _, _ in workers:
            while True:
                try:
                    os.waitpid(pid, 0)
                    break
                except ChildProcessError:
                    break
                except InterruptedError:  # pragma: no cover - retried by Python itself since 3.5
                    continue
