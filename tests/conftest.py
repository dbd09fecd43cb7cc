import io
import sys

import pytest

from quelt_redact import _core


@pytest.fixture(scope="session")
def core():
    return _core


@pytest.fixture
def run(monkeypatch, capsys):
    """Runs the command line in-process: run(*argv, stdin=b"") -> (exit code, stdout, stderr)."""
    from quelt_redact.cli import main

    def run(*argv, stdin=b""):
        monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(stdin), encoding="utf-8"))
        try:
            code = main(list(argv))
        except SystemExit as exc:
            code = exc.code
        out, err = capsys.readouterr()
        return code, out, err

    return run
