"""The built extension modules export nothing but their initialisers."""

import shutil
import subprocess

import pytest

from quelt_redact import _core, _engine


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs binutils' nm")
@pytest.mark.parametrize("module", [_core, _engine], ids=lambda m: m.__name__)
def test_only_the_module_initialiser_is_exported(module):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", module.__file__], capture_output=True, text=True, check=True
    ).stdout
    exported = sorted(line.split()[-1] for line in out.splitlines() if line.split()[1:2] != ["w"])
    assert exported == ["PyInit_" + module.__name__.rsplit(".", 1)[1]]

