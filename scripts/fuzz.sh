#!/usr/bin/env bash
# Runs every fuzz harness (or those named) in parallel for a while, niced, from the committed
# seeds. Builds them first with clang into build-fuzz/ (address + undefined sanitizers).
#   scripts/fuzz.sh [-t SECONDS] [HARNESS ...]      default: 1800 s each, all harnesses
# New inputs go to build-fuzz/fuzz-corpus/<harness>/, crashes to build-fuzz/fuzz-artifacts/,
# each harness's output to build-fuzz/fuzz-logs/<harness>.log. Exits 1 when any harness found
# something.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEBUN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds=1800
if [ "${1:-}" = "-t" ]; then
    seconds="$2"
    shift 2
fi
harnesses=("$@")
if [ "${#harnesses[@]}" -eq 0 ]; then
    for f in "$root"/fuzz/*.cpp; do harnesses+=("$(basename "$f" .cpp)"); done
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEBUN_FUZZ=ON -DZEBUN_TESTS=OFF -DZEBUN_BENCH=OFF >/dev/null
cmake --build "$build" -j"${ZEBUN_JOBS:-4}" --target "${harnesses[@]}"
mkdir -p "$build/fuzz-logs" "$build/fuzz-artifacts"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
pids=()
for h in "${harnesses[@]}"; do
    mkdir -p "$build/fuzz-corpus/$h"
    nice -n 10 "$build/$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$h-" \
        "$build/fuzz-corpus/$h" "$root/fuzz/corpus/$h" $(ls -d "$root/tests/fixtures/fuzz/$h" 2>/dev/null) >"$build/fuzz-logs/$h.log" 2>&1 &
    pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        result=ok
    else
        result=FOUND
        status=1
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-logs/${harnesses[$i]}.log" |
        grep -o '[0-9]*$' || echo '?')
    echo "${harnesses[$i]}: $result, $runs executions"
done
exit "$status"
