"""The installed extension modules need no shared library that a manylinux system may lack."""

import shutil
import subprocess

import pytest

from quelt_redact import _core, _engine

# The libraries every manylinux system provides (PEP 599 and its successors), the loader included.
MANYLINUX_LIBRARIES = {
    "libc.so.6", "libm.so.6", "libdl.so.2", "librt.so.1", "libpthread.so.0", "libutil.so.1",
    "libnsl.so.1", "libresolv.so.2", "libcrypt.so.1", "libgcc_s.so.1", "libstdc++.so.6",
    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1",
}
SANITIZER_RUNTIMES = ("libasan", "libubsan", "libtsan")


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return {line.split("[", 1)[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line}


@pytest.mark.skipif(shutil.which("readelf") is None, reason="needs binutils' readelf")
@pytest.mark.parametrize("module", [_core, _engine], ids=lambda m: m.__name__)
def test_only_manylinux_libraries_are_needed(module):
    libraries = needed(module.__file__)
    if any(lib.startswith(SANITIZER_RUNTIMES) for lib in libraries):
        pytest.skip("a sanitizer build needs its runtime by design")
    assert libraries <= MANYLINUX_LIBRARIES, sorted(libraries - MANYLINUX_LIBRARIES)
    # PCRE2 and utf8proc are inside, not beside.
    assert not any(lib.startswith(("libpcre2", "libutf8proc", "libtomlplusplus")) for lib in libraries)
