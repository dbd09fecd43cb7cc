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
from collections.abc import Callable, Iterator
from typing import Any

_LENGTH = struct.Struct("<Q")


class WorkerDied(Exception):
    """A worker process ended without answering (killed, or out of memory)."""


def _send(fd: int, value: Any) -> None:
    body = pickle.dumps(value, pickle.HIGHEST_PROTOCOL)
    data = memoryview(_LENGTH.pack(len(body)) + body)
    while data:
        data = data[os.write(fd, data):]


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


class ForkPool:
    """Up to `jobs` processes, forked when there is work for them, after the caller's imports and
    set-up, which they share."""

    def __init__(self, jobs: int, work: Callable[..., Any], initializer: Callable[..., None],
                 initargs: tuple[Any, ...]) -> None:
        self._jobs = jobs
        self._start = (work, initializer, initargs)
        self._workers: list[tuple[int, int, int]] = []  # (pid, task fd, result fd)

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

        A worker gets a chunk only when it has none, so neither side ever blocks writing to the
        other while that one writes too; at most `window` chunks are read ahead of the consumer."""
        idle: list[tuple[int, int, int]] = []
        busy: dict[int, tuple[tuple[int, int, int], int, Any]] = {}  # result fd -> (worker, number, tag)
        done: dict[int, tuple[Any, Any]] = {}
        waiting = select.poll()  # not select(): a process with many files open has descriptors past 1023
        sent = taken = 0
        source = iter(items)
        exhausted = False
        while True:
            while (idle or len(self._workers) < self._jobs) and not exhausted and sent - taken < window:
                try:
                    tag, args = next(source)
                except StopIteration:
                    exhausted = True
                    break
                if args is None:
                    done[sent] = (tag, None)
                else:
                    if not idle:
                        # One process for one chunk; from the second on, the others at once: after
                        # each fork this process copies every page it writes, so forks spread
                        # between chunks pay that again each time, and the last process starts late.
                        for _ in range(1 if sent == 0 else self._jobs - len(self._workers)):
                            idle.append(self._spawn())
                    worker = idle.pop()
                    try:
                        _send(worker[1], args)
                    except BrokenPipeError:
                        raise WorkerDied() from None
                    busy[worker[2]] = (worker, sent, tag)
                    waiting.register(worker[2], select.POLLIN)
                sent += 1
            if taken in done:
                yield done.pop(taken)
                taken += 1
            elif busy:
                for fd, _ in waiting.poll():
                    waiting.unregister(fd)
                    worker, number, tag = busy.pop(fd)
                    ok, reply = _receive(fd)
                    if not ok:
                        raise WorkerDied()
                    succeeded, value = reply
                    if not succeeded:
                        raise value
                    done[number] = (tag, value)
                    idle.append(worker)
            elif exhausted:
                return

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
