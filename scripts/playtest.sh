#!/usr/bin/env bash
# Plays the stage with zebun-bot over a set of seeds and tells how it went: per game the
# milestones and every hit (its stage clock and what hit), then over all games the hot spots
# (hits and crowding per ten seconds of stage clock) and the figures the stage is tuned to.
#   scripts/playtest.sh [SEEDS] [PROFILE] [LEVEL]
# SEEDS: a count N (the seeds 1 to N), a range A-B or a list A,B,C; default 10. The seed is
# the time of day the game starts at (zebun-bot --time).
# PROFILE: novice, average (the default), skilled or expert: people, with the faults of hands
# and eyes (the README's play-through section gives their figures); perfect (sees at once,
# looks 22 frames ahead, no faults: the bot that records the play-throughs), human (240 ms to
# react, 80 ms from decision to key, 15 frames ahead) or slow (360 ms, 160 ms, 15 frames).
# LEVEL: easy, normal (the default) or hard.
# ZEBUN_PLAYTEST_GAME plays another game folder's data (default: the build's game/).
# ZEBUN_PLAYTEST_SUMMARY, when set, names a file the one-line summary is added to.
# ZEBUN_BUILD_DIR picks the build (default build/), ZEBUN_JOBS the games at once (default:
# all processors), ZEBUN_PLAYTEST_KEEP a folder to keep each game's report and script in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
jobs="${ZEBUN_JOBS:-$(nproc)}"
seeds="${1:-10}"
profile="${2:-average}"
level="${3:-normal}"
case "$level" in
easy | normal | hard) ;;
*)
    echo "playtest.sh: unknown level $level (easy, normal or hard)" >&2
    exit 2
    ;;
esac

# The people: reaction and lag add up to a choice reaction time (novice 460 ms, average
# 370, skilled 300, expert 240: an expert knows the patterns, so a dodge is nearly a simple
# reaction); the lookahead is how far ahead a player reads the shots; the aim spread grows
# with the target's speed; slips, look-aways and judging by eye as the README tells.
person=(--by-eye --weapons)
case "$profile" in
novice) options=(--reaction 380 --lag 80 --lookahead 10 --aim-error 12 --aim-growth 4 \
    --slips 10 --lapses 6 --lapse 450 "${person[@]}") ;;
average) options=(--reaction 300 --lag 70 --lookahead 12 --aim-error 8 --aim-growth 3 \
    --slips 6 --lapses 4 --lapse 350 "${person[@]}") ;;
skilled) options=(--reaction 240 --lag 60 --lookahead 15 --aim-error 5 --aim-growth 2 \
    --slips 3 --lapses 2 --lapse 300 "${person[@]}") ;;
expert) options=(--reaction 190 --lag 50 --lookahead 20 --aim-error 3 --aim-growth 1 \
    --slips 1 --lapses 1 --lapse 250 "${person[@]}") ;;
perfect) options=() ;;
human) options=(--reaction 240 --lag 80 --lookahead 15) ;;
slow) options=(--reaction 360 --lag 160 --lookahead 15) ;;
*)
    echo "playtest.sh: unknown profile $profile (novice, average, skilled, expert, perfect, human or slow)" >&2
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
game="${ZEBUN_PLAYTEST_GAME:-$build/game}"
# The level's enemy files stand where the game reads Normal's.
enemy="$game/enemy"
[ "$level" = normal ] || enemy="$game/enemy/$level"
if [ ! -f "$enemy/enemy.dat" ]; then
    echo "playtest.sh: no $enemy/enemy.dat" >&2
    exit 2
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# One game in a working folder of its own that shares the data and keeps its own score.dat
# and blend tables.
play() {
    local seed="$1" dir="$scratch/game-$1"
    shift
    mkdir -p "$dir"
    ln -s "$game/image" "$game/oto" "$dir/"
    ln -s "$enemy" "$dir/enemy"
    "$build/zebun-bot" --workdir "$dir" --time "$seed" "$@" --out "$scratch/$seed.txt" \
        --report "$scratch/$seed.report" 2>"$scratch/$seed.err" || true
    if ! grep -q '^second ' "$scratch/$seed.report" 2>/dev/null; then
        echo "playtest.sh: seed $seed did not play:" >&2
        cat "$scratch/$seed.err" >&2
        return 1
    fi
}
export -f play
export scratch build game enemy
# shellcheck disable=SC2016
xargs -P "$jobs" -I{} bash -c 'play "$@"' _ {} "${options[@]}" <<<"$list"

if [ -n "${ZEBUN_PLAYTEST_KEEP:-}" ]; then
    mkdir -p "$ZEBUN_PLAYTEST_KEEP"
    for seed in $list; do cp "$scratch/$seed.report" "$scratch/$seed.txt" "$ZEBUN_PLAYTEST_KEEP/"; done
fi

echo "profile $profile, level $level: ${options[*]:-(no delays, 22 frames ahead)}"
for seed in $list; do
    awk -v seed="$seed" '{print seed, $0}' "$scratch/$seed.report"
done | awk -v profile="$profile/$level" -v summary="${ZEBUN_PLAYTEST_SUMMARY:-}" '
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
    if (!(seed in firstHit)) firstHit[seed] = play
    if (play < 1000) hitIn20++
    what = $7; for (i = 8; i <= NF; i++) what = what " " $i
    hits[seed] = hits[seed] sprintf("%s%s %s", hits[seed] == "" ? "" : "; ", when(clock, beyond), what)
    nhits[seed]++
    if (play < 3000) early++
    if (seed in midKilled) stage2Hits++; else stage1Hits++
    seg = segment(clock, beyond); at = offset(clock, beyond)
    b = seg SUBSEP int(at / 500)
    bucketHits[b]++
    if (!((b, seed) in bucketGame)) { bucketGame[b, seed] = 1; bucketGames[b]++ }
    s = seg SUBSEP int(at / 50)
    if (!((s, seed) in secondGame)) { secondGame[s, seed] = 1; secondGames[s]++ }
    byWhat[what]++
    buckets[b] = 1
}
kind == "second" && !(seed in lastKilled) {
    if ($6 == 0) noEnemy[seed]++
    if ($7 == 0) noShot[seed]++
}
kind == "chain" { breaks[seed]++; if ($6 >= 5) bigBreaks[seed]++ }
kind == "lull" && $7 == "enemy" {
    if ($8 == "boss") { if ($6 > entryLull) entryLull = $6 }
    else if ($6 > worstLull) { worstLull = $6; worstLullAt = when(clock, beyond) }
}
kind == "section" {
    secScore[$6] += $7; secChain[$6] += $8; secGames[$6]++
    if ($8 > secBest[$6]) secBest[$6] = $8
}
kind == "midboss" { midAt[seed] = play }
kind == "lastboss" { lastAt[seed] = play }
kind == "lastboss-killed" { lastKilled[seed] = play }
kind == "second" {
    seg = segment(clock, beyond); at = offset(clock, beyond)
    b = seg SUBSEP int(at / 500)
    seconds[b]++; enemies[b] += $6; shots[b] += $7
    if ($7 > peakShots[b]) peakShots[b] = $7
    buckets[b] = 1
}
kind == "midboss-killed" { midKilled[seed] = play; nMid++ }
function stat(name, n, sum, lo, hi) {
    if (n == 0) return sprintf("%s -", name)
    return sprintf("%s %.1f s (%.1f-%.1f)", name, sum / n / 50, lo / 50, hi / 50)
}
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
    spot = "none"
    if (worst > 0) {
        split(worstAt, p, SUBSEP)
        spot = sprintf("%d of %d games in %s", worst, games, label(p[1], p[2] * 50, p[2] * 50 + 50))
        printf "the most games hit in one second of the timeline: %d (%s)\n", worst, \
            label(p[1], p[2] * 50, p[2] * 50 + 50)
    }
    least = 100; nFirst = 0; sumFirst = 0; earliest = -1; sumBreaks = 0; sumBig = 0
    sumNoEnemy = 0; sumNoShot = 0; sumScore = 0; best = 0
    nm = 0; sm = 0; lm = 1e9; hm = 0; nl = 0; sl = 0; ll = 1e9; hl = 0
    for (g = 1; g <= games; g++) {
        sd = order[g]
        life = how[sd] == "lost" ? 0 : 100 - 10 * nhits[sd]
        if (life < least) least = life
        if (sd in firstHit) {
            nFirst++; sumFirst += firstHit[sd]
            if (earliest < 0 || firstHit[sd] < earliest) earliest = firstHit[sd]
        }
        sumBreaks += breaks[sd]; sumBig += bigBreaks[sd]
        sumNoEnemy += noEnemy[sd]; sumNoShot += noShot[sd]
        sumScore += score[sd]; if (score[sd] > best) best = score[sd]
        if ((sd in midAt) && (sd in midKilled)) {
            d = midKilled[sd] - midAt[sd]; nm++; sm += d
            if (d < lm) lm = d; if (d > hm) hm = d
        }
        if ((sd in lastAt) && (sd in lastKilled)) {
            d = lastKilled[sd] - lastAt[sd]; nl++; sl += d
            if (d < ll) ll = d; if (d > hl) hl = d
        }
    }
    printf "\nfirst hit: %s; games hit in the first 20 s: %d\n", \
        nFirst ? sprintf("%.1f s of play on average, earliest %.1f s", sumFirst / nFirst / 50, earliest / 50) : "none", hitIn20
    printf "seconds a game with no enemy on the screen %.1f, with no enemy shot %.1f (before the last boss dies)\n", \
        sumNoEnemy / games, sumNoShot / games
    printf "longest stretch without an enemy: %.1f s at %s; at a boss entry %.1f s\n", \
        worstLull / 50, worstLullAt == "" ? "-" : worstLullAt, entryLull / 50
    printf "chain breaks a game: %.1f (of a chain of 5 or more: %.1f)\n", sumBreaks / games, sumBig / games
    printf "fight lengths: %s, %s\n", stat("mid-boss", nm, sm, lm, hm), stat("last boss", nl, sl, ll, hl)
    printf "score per section (mean; mean and best longest chain):"
    split("stage1 midboss stage2 lastboss", names, " ")
    for (i = 1; i <= 4; i++) {
        n = names[i]
        if (secGames[n]) printf " %s %d (chain %.0f, %d)", n, secScore[n] / secGames[n], secChain[n] / secGames[n], secBest[n]
    }
    printf "\nscore: mean %d, best %d\n", sumScore / games, best
    line = sprintf("%s: cleared %d/%d, hits %.1f, least life %d, first hit %s, hit in 20 s %d, no enemy %.1f s, no shot %.1f s, longest gap %.1f s (boss entry %.1f s), chain breaks %.1f (5+: %.1f), %s, %s, score mean %d best %d, hit spot %s", \
        profile, nClear, games, total / games, least, \
        nFirst ? sprintf("%.1f s (earliest %.1f)", sumFirst / nFirst / 50, earliest / 50) : "none", hitIn20, \
        sumNoEnemy / games, sumNoShot / games, worstLull / 50, entryLull / 50, sumBreaks / games, sumBig / games, \
        stat("mid-boss", nm, sm, lm, hm), stat("last boss", nl, sl, ll, hl), sumScore / games, best, spot)
    print line
    if (summary != "") print line >> summary
}'
