"""The built extension exports nothing but its initialiser."""

import shutil
import subprocess

import pytest

from quelt_redact import _core


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs binutils' nm")
def test_only_the_module_initialiser_is_exported():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", _core.__file__], capture_output=True, text=True, check=True
    ).stdout
    exported = sorted(line.split()[-1] for line in out.splitlines() if line.split()[1:2] != ["w"])
    assert exported == ["PyInit__core"]

