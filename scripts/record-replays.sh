#!/usr/bin/env bash
# Records the bot's play-throughs again (after a change of the stage or of the rules):
# tests/replays/clear.txt (a cleared game) and tests/replays/lost.txt (a lost one) on Normal,
# tests/replays/clear_easy.txt and clear_hard.txt (a cleared game of each other level).
#   scripts/record-replays.sh            (ZEBUN_BUILD_DIR picks the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
cmake --build "$build" -j"${ZEBUN_JOBS:-$(nproc)}" --target zebun-bot game_data >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# record NAME [BOT OPTION...]: one game in a fresh copy of the working folder.
record() {
    local name="$1"
    shift
    rm -rf "$scratch/game"
    cp -r "$build/game" "$scratch/game"
    rm -f "$scratch/game/"score*.dat "$scratch/game/"*.tbl
    "$build/zebun-bot" --workdir "$scratch/game" --time 1234 "$@" \
        --out "$root/tests/replays/$name.txt"
}

record clear
record lost --lose
record clear_easy --difficulty easy
record clear_hard --difficulty hard
