#!/usr/bin/env bash
# Installs what is needed, checks that the includes run downward (scripts/check-layers.sh),
# then builds and tests three ways, each in its own build folder:
#   build/        release, warnings as errors: the whole suite
#   build-asan/   address + undefined-behaviour sanitizers (-fno-sanitize-recover): the whole
#                 suite again
#   build-tsan/   clang with the thread sanitizer: the SDL tests (scripts/tsan.sh)
#   build-fuzz/   clang with libFuzzer: each harness for ZEBUN_FUZZ_SECONDS (ctest label fuzz)
#   build-web/    the browser build (Emscripten, in build-wasm/), tested in headless Chromium
# ZEBUN_BUILD_DIR moves the first; the others sit beside it. ZEBUN_SKIP_SANITIZE=1,
# ZEBUN_SKIP_TSAN=1, ZEBUN_SKIP_FUZZ=1 or ZEBUN_SKIP_WEB=1 leave a build out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
jobs="${ZEBUN_JOBS:-$(nproc)}"
"$root/scripts/deps.sh" test
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
start=$SECONDS

"$root/scripts/check-layers.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEBUN_WERROR=ON -DZEBUN_TESTS=ON \
    -DZEBUN_BENCH=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
echo "test.sh: release build and suite: $((SECONDS - start)) s"

# The browser build, and its test in headless Chromium beside the release build.
if [ "${ZEBUN_SKIP_WEB:-0}" != 1 ]; then
    if command -v emcmake > /dev/null && command -v chromium > /dev/null; then
        ZEBUN_BUILD_DIR="$build" ZEBUN_WEB_BUILD_DIR="${build}-wasm" ZEBUN_JOBS="$jobs" \
            "$root/scripts/web.sh" "${build}-web"
        ZEBUN_BUILD_DIR="$build" "$root/scripts/web-test.sh" "${build}-web"
        echo "test.sh: browser build and test: $((SECONDS - start)) s"
    else
        echo "test.sh: browser build skipped: emscripten or chromium is missing (scripts/deps.sh)"
    fi
fi

if [ "${ZEBUN_SKIP_SANITIZE:-0}" != 1 ]; then
    asan="${build}-asan"
    cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEBUN_WERROR=ON \
        -DZEBUN_SANITIZE=ON -DZEBUN_TESTS=ON -DZEBUN_BENCH=OFF
    cmake --build "$asan" -j"$jobs"
    ctest --test-dir "$asan" --output-on-failure -j"$jobs"
    echo "test.sh: sanitizer build and suite: $((SECONDS - start)) s"
fi

if [ "${ZEBUN_SKIP_TSAN:-0}" != 1 ]; then
    ZEBUN_BUILD_DIR="$build" ZEBUN_JOBS="$jobs" "$root/scripts/tsan.sh"
    echo "test.sh: thread sanitizer build and SDL tests: $((SECONDS - start)) s"
fi

if [ "${ZEBUN_SKIP_FUZZ:-0}" != 1 ]; then
    fuzz="${build}-fuzz"
    CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZEBUN_FUZZ=ON -DZEBUN_TESTS=OFF -DZEBUN_BENCH=OFF \
        -DZEBUN_FUZZ_SECONDS="${ZEBUN_FUZZ_SECONDS:-20}"
    cmake --build "$fuzz" -j"$jobs" --target fuzzers
    ctest --test-dir "$fuzz" --output-on-failure -j"$jobs" -L fuzz
    echo "test.sh: fuzz build and harnesses: $((SECONDS - start)) s"
fi
