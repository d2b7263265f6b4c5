#!/usr/bin/env bash
# Frame pacing of the real game under Xvfb: starts a game from the title with keys sent by
# xdotool, moves and fires through the scrolling map for a while, then gives the intervals
# between presented frames (from ZEBUN_PRESENT_LOG): count, mean, p50, p99, max, and how many
# were more than 25 ms apart. ZEBUN_PACING_WRAP runs the game through a command (for example
# "chrt -f 10", to tell the machine's load from the game's own pacing). ZEBUN_LOAD=N runs N
# busy loops beside the game for the whole run, a loaded machine made on purpose.
# Usage: scripts/pacing.sh [SECONDS] [BUILD_DIR] [LOG]   (defaults: 30, build; LOG keeps the
# present log)
set -euo pipefail
seconds=${1:-30}
build=$(cd "${2:-build}" && pwd)
work=$(mktemp -d /tmp/zebun-pacing-XXXXXX)
load=()
trap 'kill "${game:-}" "${xvfb:-}" "${load[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq "${ZEBUN_LOAD:-0}"); do
    (while :; do :; done) &
    load+=($!)
done

cp -r "$build/game" "$work/game"
rm -f "$work/game/score.dat"
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

(cd "$work/game" && ZEBUN_WINDOWED=1 ZEBUN_WINDOW_SCALE=1 ZEBUN_TRACE=1 \
    ZEBUN_PRESENT_LOG="$work/present.log" exec ${ZEBUN_PACING_WRAP:-} "$build/zebun" 2> "$work/err.txt") &
game=$!
for _ in $(seq 150); do grep -q "music play 0" "$work/err.txt" 2>/dev/null && break; sleep 0.1; done
window=$(xdotool search --classname zebun | head -1)
xdotool mousemove --window "$window" 320 240
xdotool windowfocus "$window" 2>/dev/null || true
sleep 0.5
xdotool keydown Return; sleep 0.15; xdotool keyup Return
for _ in $(seq 150); do grep -q " scene 1" "$work/err.txt" && break; sleep 0.1; done

# Fire all along, weaving up and down, for the time asked.
end=$((SECONDS + seconds))
xdotool keydown z
while [ "$SECONDS" -lt "$end" ]; do
    xdotool keydown Up; sleep 0.7; xdotool keyup Up
    xdotool keydown Down; sleep 0.7; xdotool keyup Down
done
xdotool keyup z
kill -TERM "$game"
wait "$game" || true
game=

# All intervals, then those after the first five seconds (start-up, the title's music being
# loaded, the switch to the game scene).
report() {
    awk -v skip="$1" -v label="$2" '
        /^#/ { hz = $5; next }
        { if (n > skip) d[m++] = ($1 - last) * 1000.0 / hz; last = $1; n++ }
        END {
            if (m < 2) { print "pacing: too few frames"; exit 1 }
            for (i = 0; i < m; i++) { sum += d[i]; if (d[i] > 25) late++ }
            for (i = 1; i < m; i++) { v = d[i]; j = i - 1; while (j >= 0 && d[j] > v) { d[j + 1] = d[j]; j-- } d[j + 1] = v }
            printf "%s: intervals %d  mean %.3f ms  p50 %.3f ms  p99 %.3f ms  max %.3f ms  over 25 ms: %d\n",
                label, m, sum / m, d[int(m * 0.5)], d[int(m * 0.99)], d[m - 1], late + 0
        }' "$work/present.log"
}
report 0 "whole run"
report 250 "after 5 s "
[ -z "${3:-}" ] || cp "$work/present.log" "$3"
