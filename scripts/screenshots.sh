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
        # A frame that falls in a wipe or a fade shows nothing: refuse it.
        if command -v convert >/dev/null &&
            [ "$(convert "$out/$2.png" -colorspace Gray -format '%[fx:mean < 0.04]' info:)" = 1 ]; then
            echo "screenshots.sh: frame $1 of $script ($2) is all but black" >&2
            exit 1
        fi
        echo "$out/$2.png"
        shift 2
    done
}

# Frames of the cleared game are found from its trace, so that a newly recorded clear still
# shows the same moments: stage 1 a while after the start, the mid-boss shortly before and
# stage 2 a while after its death, the last boss before its death, the results before the
# ending, the ending's credits and its final picture.
rm -rf "$scratch/game"
cp -r "$build/game" "$scratch/game"
"$replay" --workdir "$scratch/game" --script "$root/tests/replays/clear.txt" --time 1234 \
    --trace "$scratch/clear.trace" >/dev/null
at() { # at EVENT OFFSET: the frame of the first trace line EVENT plus OFFSET, a multiple of 10
    awk -v e="$1" -v o="$2" '{f=$1; $1=""; if (substr($0, 2) == e) {print int((f + o) / 10) * 10; exit}}' \
        "$scratch/clear.trace"
}
# The title once its fade-in is over (frame 40), before the wipe to the options begins.
shot title_options.txt 20 40 title 200 options 400 volume
shot clear.txt 10 "$(at 'scene 1' 1050)" stage1 "$(at 'se play 6' -250)" midboss \
    "$(at 'se play 6' 650)" stage2 "$(at 'se play 5' -1000)" lastboss \
    "$(at 'scene 2' -230)" results "$(at 'scene 2' 800)" credits "$(at 'scene 2' 3400)" ending
