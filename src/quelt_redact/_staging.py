"""Output files of a batch run that appear whole or not at all, written by many processes at once.

A file is written under a hidden folder of the output directory that belongs to the writing
process, then hard-linked to its name. Creating a file beside its target and renaming it costs
two changes to the target directory, made one at a time under that directory's lock however
many processes write; a link is one cheap change, and the new files themselves are made in the
processes' own folders, in parallel.
"""

from __future__ import annotations

import os

_CLOEXEC = getattr(os, "O_CLOEXEC", 0)


def root_for(out_dir: str) -> str:
    """The run's staging folder under `out_dir`: hidden, so a later run over the folder skips it."""
    return os.path.join(out_dir, f".quelt-{os.getpid()}.tmp")


class Writer:
    """Writes whole files for one process; falls back to a file beside the target and a rename
    where links or the staging folder are not to be had (another file system, no hard links)."""

    def __init__(self, root: str | None) -> None:
        self._root = root
        self._folder: str | None = None
        self._made: set[str] = set()
        self._serial = 0

    def write(self, target: str, data: bytes) -> None:
        directory = os.path.dirname(target) or "."
        if directory not in self._made:
            os.makedirs(directory, exist_ok=True)
            self._made.add(directory)
        folder = self._staging()
        if folder is not None:
            tmp = self._write_new(folder, data)
            try:
                os.link(tmp, target)
            except FileExistsError:
                # An earlier output: replaced whole, as a rename beside it would.
                self._replace(tmp, target)
                return
            except OSError:
                # No hard links here, or the target lies on another file system.
                _unlink(tmp)
                self._root = None
            else:
                _unlink(tmp)
                return
        self._replace(self._write_new(directory, data), target)

    def _staging(self) -> str | None:
        if self._folder is None and self._root is not None:
            folder = os.path.join(self._root, str(os.getpid()))
            try:
                os.makedirs(folder, mode=0o700, exist_ok=True)
            except OSError:
                self._root = None
                return None
            self._folder = folder
        return self._folder if self._root is not None else None

    def _write_new(self, directory: str, data: bytes) -> str:
        """A new file in `directory` holding `data`, with the mode the umask gives a new file.

        Named by process and counter rather than by mkstemp's random draw: a thousand small files
        pay for every call. O_EXCL never follows or reuses a name that is already there."""
        while True:
            self._serial += 1
            tmp = os.path.join(directory, f".quelt-{os.getpid()}-{self._serial}.tmp")
            try:
                fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | _CLOEXEC, 0o666)
            except FileExistsError:
                continue
            break
        try:
            try:
                view = memoryview(data)
                while view:
                    view = view[os.write(fd, view):]
            finally:
                os.close(fd)
        except BaseException:
            _unlink(tmp)
            raise
        return tmp

    @staticmethod
    def _replace(tmp: str, target: str) -> None:
        try:
            os.replace(tmp, target)
        except BaseException:
            _unlink(tmp)
            raise


def remove(root: str) -> None:
    """Removes the staging folder and whatever a process that died left in it.

    Best effort: it runs on the way out of failed runs too, where its own error would hide theirs."""
    try:
        folders = list(os.scandir(root))
    except OSError:
        return
    for folder in folders:
        try:
            for entry in os.scandir(folder.path):
                _unlink(entry.path)
            os.rmdir(folder.path)
        except OSError:
            pass
    try:
        os.rmdir(root)
    except OSError:
        pass


def _unlink(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
