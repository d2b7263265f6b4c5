#!/usr/bin/env bash
# The game and its SDL tests under ThreadSanitizer (also the game ended by a signal): the frame
# loop beside SDL's audio thread, the soundfont loader and FluidSynth's own threads, on SDL's
# dummy drivers. Builds with clang
# into build-tsan/ (beside ZEBUN_BUILD_DIR when given). FluidSynth's OpenMP runtime is not
# built with the sanitizer, so what it does is left out (scripts/tsan.supp).
#   scripts/tsan.sh          ZEBUN_JOBS: parallel jobs (default: all processors)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
tsan="${build}-tsan"
jobs="${ZEBUN_JOBS:-$(nproc)}"
start=$SECONDS
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp halt_on_error=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
CC=clang CXX=clang++ cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEBUN_TSAN=ON -DZEBUN_TESTS=ON -DZEBUN_BENCH=OFF
cmake --build "$tsan" -j"$jobs"
ctest --test-dir "$tsan" --output-on-failure -j"$jobs" -R 'Sdl'
echo "tsan.sh: thread sanitizer build and SDL tests: $((SECONDS - start)) s"
