#!/usr/bin/env bash
# Plays the stage with zebun-bot over a set of seeds and tells how it went: per game the
# milestones and every hit (its stage clock and what hit), then over all games the hot spots
# (hits and crowding per ten seconds of stage clock) and the figures the stage is tuned to.
#   scripts/playtest.sh [SEEDS] [PROFILE]
# SEEDS: a count N (the seeds 1 to N), a range A-B or a list A,B,C; default 10. The seed is
# the time of day the game starts at (zebun-bot --time).
# PROFILE: expert (sees at once, looks 22 frames ahead; the default), human (240 ms to
# react, 80 ms from decision to key, 15 frames ahead) or slow (360 ms, 160 ms, 15 frames).
# ZEBUN_BUILD_DIR picks the build (default build/), ZEBUN_JOBS the games at once (default:
# all processors), ZEBUN_PLAYTEST_KEEP a folder to keep each game's report and script in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
jobs="${ZEBUN_JOBS:-$(nproc)}"
seeds="${1:-10}"
profile="${2:-expert}"

case "$profile" in
expert) options=() ;;
human) options=(--reaction 240 --lag 80 --lookahead 15) ;;
slow) options=(--reaction 360 --lag 160 --lookahead 15) ;;
*)
    echo "playtest.sh: unknown profile $profile (expert, human or slow)" >&2
    exit 2
    ;;
esac
if [[ "$seeds" =~ ^[0-9]+$ ]]; then
    list="$(seq 1 "$seeds")"
elif [[ "$seeds" =~ ^(-?[0-9]+)-(-?[0-9]+)$ ]]; then
    list="$(seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")"
elif [[ "$seeds" =~ ^-?[0-9]+(,-?[0-9]+)*$ ]]; then
    list="$(tr , '\n' <<<"$seeds")"
else
    echo "playtest.sh: bad seeds $seeds (N, A-B or A,B,C)" >&2
    exit 2
fi
if [ -z "$list" ]; then
    echo "playtest.sh: no seeds in $seeds" >&2
    exit 2
fi

cmake --build "$build" -j"$jobs" --target zebun-bot game_data >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# One game in a working folder of its own that shares the data and keeps its own score.dat
# and blend tables.
play() {
    local seed="$1" dir="$scratch/game-$1"
    shift
    mkdir -p "$dir"
    ln -s "$build/game/image" "$build/game/oto" "$build/game/enemy" "$dir/"
    "$build/zebun-bot" --workdir "$dir" --time "$seed" "$@" --out "$scratch/$seed.txt" \
        --report "$scratch/$seed.report" 2>"$scratch/$seed.err" || true
    if ! grep -q '^second ' "$scratch/$seed.report" 2>/dev/null; then
        echo "playtest.sh: seed $seed did not play:" >&2
        cat "$scratch/$seed.err" >&2
        return 1
    fi
}
export -f play
export scratch build
# shellcheck disable=SC2016
xargs -P "$jobs" -I{} bash -c 'play "$@"' _ {} "${options[@]}" <<<"$list"

if [ -n "${ZEBUN_PLAYTEST_KEEP:-}" ]; then
    mkdir -p "$ZEBUN_PLAYTEST_KEEP"
    for seed in $list; do cp "$scratch/$seed.report" "$scratch/$seed.txt" "$ZEBUN_PLAYTEST_KEEP/"; done
fi

echo "profile $profile: ${options[*]:-(no delays, 22 frames ahead)}"
for seed in $list; do
    awk -v seed="$seed" '{print seed, $0}' "$scratch/$seed.report"
done | awk '
# Where an event lies on the timeline: the stage clock, or for the frames the clock stands at
# the mid-boss hold (3900) or at its end (8360) the time it has stood there.
function segment(clock, beyond) {
    if (beyond > 0 && clock == 3900) return 1
    if (beyond > 0 && clock == 8360) return 3
    return clock <= 3900 ? 0 : 2
}
function offset(clock, beyond) { return beyond > 0 ? beyond : clock }
function label(seg, from, to) {
    if (seg == 1) return sprintf("hold +%d-%d s", from / 50, to / 50)
    if (seg == 3) return sprintf("end +%d-%d s", from / 50, to / 50)
    if (seg == 2 && from < 3901) from = 3901
    return sprintf("clock %d-%d", from, to)
}
function when(clock, beyond) {
    if (beyond > 0 && (clock == 3900 || clock == 8360))
        return sprintf("%d+%.1fs", clock, beyond / 50)
    return clock
}
{ seed = $1; kind = $2; play = $3; clock = $4; beyond = $5 }
!(seed in seen) { seen[seed] = 1; order[++games] = seed }
kind == "hit" {
    what = $7; for (i = 8; i <= NF; i++) what = what " " $i
    hits[seed] = hits[seed] sprintf("%s%s %s", hits[seed] == "" ? "" : "; ", when(clock, beyond), what)
    nhits[seed]++
    if (play < 3000) early++
    if (midKilled[seed]) stage2Hits++; else stage1Hits++
    seg = segment(clock, beyond); at = offset(clock, beyond)
    b = seg SUBSEP int(at / 500)
    bucketHits[b]++
    if (!((b, seed) in bucketGame)) { bucketGame[b, seed] = 1; bucketGames[b]++ }
    s = seg SUBSEP int(at / 50)
    if (!((s, seed) in secondGame)) { secondGame[s, seed] = 1; secondGames[s]++ }
    byWhat[what]++
    buckets[b] = 1
}
kind == "second" {
    seg = segment(clock, beyond); at = offset(clock, beyond)
    b = seg SUBSEP int(at / 500)
    seconds[b]++; enemies[b] += $6; shots[b] += $7
    if ($7 > peakShots[b]) peakShots[b] = $7
    buckets[b] = 1
}
kind == "midboss-killed" { midKilled[seed] = play; nMid++ }
kind == "lastboss" { last[seed] = 1; nLast++ }
kind == "end" {
    how[seed] = $6; endPlay[seed] = play; endClock[seed] = clock; endBeyond[seed] = beyond
    score[seed] = $8
    if ($6 == "cleared") nClear++
    if (seed in midKilled) { s1 += midKilled[seed]; s2 += play - midKilled[seed] }
    else s1 += play
}
END {
    for (g = 1; g <= games; g++) {
        sd = order[g]
        printf "seed %s: mid-boss %s, last boss %s, %s at %s after %.0f s of play; %d hits, score %d\n", \
            sd, (sd in midKilled) ? "killed" : "not killed", (sd in last) ? "reached" : "not reached", \
            how[sd], when(endClock[sd], endBeyond[sd]), endPlay[sd] / 50, nhits[sd], score[sd]
        if (hits[sd] != "") printf "  hits: %s\n", hits[sd]
    }
    printf "\nhot spots, per ten seconds of stage clock (games hit, hits; the mean over the\n"
    printf "seconds of play of the most on the screen, and the most shots in any second)\n"
    printf "%-18s %5s %5s %8s %7s %6s\n", "timeline", "games", "hits", "enemies", "shots", "peak"
    for (seg = 0; seg <= 3; seg++) {
        for (i = 0; i <= 200; i++) {
            b = seg SUBSEP i
            if (!(b in buckets)) continue
            printf "%-18s %5d %5d %8.1f %7.1f %6d\n", label(seg, i * 500, i * 500 + 500), \
                bucketGames[b], bucketHits[b], seconds[b] ? enemies[b] / seconds[b] : 0, \
                seconds[b] ? shots[b] / seconds[b] : 0, peakShots[b]
        }
    }
    printf "\nwhat hit:"
    # The most frequent first.
    sep = " "
    for (;;) {
        top = ""
        for (w in byWhat) if (top == "" || byWhat[w] > byWhat[top]) top = w
        if (top == "") break
        printf "%s%s %d", sep, top, byWhat[top]
        sep = ", "
        delete byWhat[top]
    }
    printf "\n"
    worst = 0
    for (s in secondGames) if (secondGames[s] > worst) { worst = secondGames[s]; worstAt = s }
    total = 0
    for (g = 1; g <= games; g++) total += nhits[order[g]]
    printf "\n%d games: mid-boss killed in %d, last boss reached in %d, cleared %d\n", games, nMid, nLast, nClear
    printf "hits: %.1f a game, %.1f in the first 60 s of play\n", total / games, early / games
    printf "hits a minute of play: stage 1 %.2f, stage 2 %.2f\n", \
        s1 ? stage1Hits * 3000 / s1 : 0, s2 ? stage2Hits * 3000 / s2 : 0
    if (worst > 0) {
        split(worstAt, p, SUBSEP)
        printf "the most games hit in one second of the timeline: %d (%s)\n", worst, \
            label(p[1], p[2] * 50, p[2] * 50 + 50)
    }
}'
