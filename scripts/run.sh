#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the desktop program
# with the given arguments (a PDF file to open).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVAN_TESTS=OFF >/dev/null
# JOBS limits the parallel build jobs, as in scripts/test.sh.
cmake --build build/release -j "${JOBS:-$(nproc)}"
program=build/release/app/lumbrafold
if [[ -x $program ]]; then
  exec "$program" "$@"
fi
echo "The engine is built; the desktop program is not built yet."
