#!/usr/bin/env bash
# Fast developer build: compiles the extension into build/<name> and lays out
# build/<name>/site/quelt_redact (the package sources linked beside the module),
# so that `PYTHONPATH=build/<name>/site pytest` runs against it.
# Usage: [PYTHON=python] tools/devbuild.sh [name] [extra cmake -D options...]
set -euo pipefail
cd "$(dirname "$0")/.."
name="${1:-dev}"; shift || true
bdir="build/$name"
if [ ! -f "$bdir/CMakeCache.txt" ]; then
  cmake -S . -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPython_EXECUTABLE="$(command -v "${PYTHON:-python3}")" "$@" >/dev/null
fi
cmake --build "$bdir" -j "$(nproc)"
site="$bdir/site/quelt_redact"
mkdir -p "$site"
for f in src/quelt_redact/*; do
  ln -sfn "$PWD/$f" "$site/$(basename "$f")"
done
echo "PYTHONPATH=$bdir/site"
