#!/usr/bin/env bash
# Renders the README's screenshots from the committed replays: zebun-replay plays each script
# headless in a scratch copy of the working folder and captures the chosen frames.
#   scripts/screenshots.sh [OUT_DIR]     (default docs/screenshots; ZEBUN_BUILD_DIR picks the build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshots}"
replay="$build/zebun-replay"
if [ ! -x "$replay" ] || [ ! -f "$build/game/enemy/enemy.dat" ]; then
    echo "screenshots.sh: build first (cmake --build $build)" >&2
    exit 1
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"

# shot SCRIPT EVERY FRAME NAME...: replays SCRIPT once, capturing every EVERY-th frame, and
# keeps the frames asked for (each a multiple of EVERY) under their names.
shot() {
    local script="$1" every="$2"
    shift 2
    rm -rf "$scratch/game" "$scratch/frames"
    cp -r "$build/game" "$scratch/game"
    rm -f "$scratch/game/score.dat" "$scratch/game/"*.tbl
    "$replay" --workdir "$scratch/game" --script "$root/tests/replays/$script" --time 1234 \
        --capture "$scratch/frames" --capture-every "$every" >/dev/null
    while [ "$#" -gt 0 ]; do
        cp "$scratch/frames/$(printf 'frame_%06d.png' "$1")" "$out/$2.png"
        echo "$out/$2.png"
        shift 2
    done
}

shot title_options.txt 100 100 title 200 options 400 volume
shot clear.txt 50 1200 stage1 4300 midboss 5200 stage2 10000 lastboss 12050 results 12700 ending
