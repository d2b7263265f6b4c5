#!/usr/bin/env bash
# Installs what is needed, builds everything with warnings as errors, and runs the tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
jobs="${ZEBUN_JOBS:-$(nproc)}"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEBUN_WERROR=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
