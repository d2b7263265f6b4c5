#!/usr/bin/env bash
# Installs what is needed, builds the game and its default data, and starts it in build/game.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
jobs="${ZEBUN_JOBS:-$(nproc)}"
"$root/scripts/deps.sh" play
# Without the test packages the tests and benchmarks are left out of the build.
tests=OFF
"$root/scripts/deps.sh" --check test && tests=ON
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEBUN_TESTS=$tests -DZEBUN_BENCH=$tests
cmake --build "$build" -j"$jobs" --target zebun game_data
cd "$build/game"
exec "$build/zebun" "$@"
