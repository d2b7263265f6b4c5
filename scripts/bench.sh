#!/usr/bin/env bash
# Builds Release and prints the performance figures, each beside its baseline from the same
# run:
#   scripts/bench.sh            benchmarks, start-up, 60 s of play under Xvfb, and memory
#   scripts/bench.sh micro      only the benchmarks (bench/*.cpp, bench/sdl/*.cpp)
#   scripts/bench.sh startup    only the start-up to the first presented frame
#   scripts/bench.sh cpu        only the CPU use and frame period of 60 s of play
#   scripts/bench.sh window     start-up to the first frame in a real X window (Xvfb) and the
#                               threads at the title, beside a bare SDL program
#   scripts/bench.sh memory     resident memory (RSS, PSS) and threads at the title and in play,
#                               beside a bare fluidsynth playing the title's song
# ZEBUN_BUILD_DIR picks the build folder (default build/), ZEBUN_JOBS the build jobs,
# ZEBUN_PLAY_SECONDS the length of the play run (default 60), ZEBUN_LOAD=N that many busy loops
# beside the play run (a loaded machine, for the frame period under load).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEBUN_BUILD_DIR:-$root/build}"
jobs="${ZEBUN_JOBS:-6}"
what="${1:-all}"
seconds="${ZEBUN_PLAY_SECONDS:-60}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$jobs" --target zebun zebun_bench zebun_present_bench game_data >/dev/null
shim="$build/frame_clock.so"
cc -O2 -shared -fPIC "$root/bench/tools/frame_clock.c" -o "$shim" -ldl

micro() {
    echo "== Copies, blends, tables, frames (medians of 5; SDL and memcpy are the baselines)"
    "$build/zebun_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_filter='BltFast|SdlBlit|Memcpy|RenderBlit|RenderSdl|RenderScaled|RenderAlpha|RenderRotated|RenderPresent|Sixteen|GameFrameBusiest|FullScreenLookup|Mix' \
        2>/dev/null | grep -E '_median|^Benchmark|^-'
    echo "== The worst frame in full-screen plain lookups timed beside it (target: at most 8)"
    "$build/zebun_bench" --benchmark_filter='GameFrameWorstCase' --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i } }
                 NR > 1 && $col["error_occurred"] == "true" { print "error: " $col["error_message"]; exit }
                 /_median/ { printf "frame %.0f us = %.2f lookups of %.0f us (%d objects)\n",
                             $col["real_time"], $col["lookups"], $col["lookup_us"], $col["objects"] }'
    echo "== Frames of a played game (one run)"
    "$build/zebun_bench" --benchmark_filter='ReplayFrames' 2>/dev/null | grep -E 'Replay'
    echo "== The real SDL presenter, dummy video driver (memcpys: in memcpys of a 32-bit frame of the same run)"
    "$build/zebun_present_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        2>/dev/null | grep -E '_median'
}

# Page cache of the program, its libraries, the soundfont and a working folder dropped.
evict() {
    python3 - "$@" <<'EOF'
import os, subprocess, sys
files = []
for p in sys.argv[1:]:
    if os.path.isdir(p):
        files += [os.path.join(r, f) for r, _, fs in os.walk(p) for f in fs]
    else:
        files.append(os.path.realpath(p))
for line in subprocess.run(["ldd", sys.argv[1]], capture_output=True, text=True).stdout.splitlines():
    if "=>" in line and "/" in line.split("=>")[1]:
        files.append(os.path.realpath(line.split("=>")[1].split("(")[0].strip()))
for f in files:
    try:
        fd = os.open(f, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
    except OSError:
        pass
EOF
}

first_frame() {
    (cd "$1" && FRAME_CLOCK_T0=$(date +%s%N) FRAME_CLOCK_EXIT=1 SDL_VIDEODRIVER=dummy \
        SDL_AUDIODRIVER="${2:-dummy}" ZEBUN_WINDOWED=1 LD_PRELOAD="$shim" "$build/zebun" 2>&1 |
        sed -n 's/^frame_clock: first frame //p')
}

startup() {
    local soundfont
    soundfont="$(readlink -f /usr/share/sounds/sf2/default-GM.sf2 || true)"
    echo "== Start-up to the first presented frame (dummy video and audio drivers)"
    echo -n "warm:                 "
    for _ in 1 2 3 4 5; do echo -n "$(first_frame "$build/game") "; done
    echo
    echo -n "warm, no audio device (no soundfont; the baseline of the music's cost): "
    for _ in 1 2 3; do echo -n "$(first_frame "$build/game" none) "; done
    echo
    echo -n "cold (page cache dropped, no blend-table caches): "
    local cold
    cold="$(mktemp -d)"
    for _ in 1 2 3; do
        rm -rf "$cold/game" && cp -r "$build/game" "$cold/game" && rm -f "$cold/game"/*.tbl
        sync
        evict "$build/zebun" "$cold/game" ${soundfont:+"$soundfont"}
        echo -n "$(first_frame "$cold/game") "
    done
    echo
    rm -rf "$cold"
}

# Start-up to the first frame in a real X window, medians of 9 runs taken in turns with a bare
# SDL program (a window, SDL's default renderer, one frame presented: bench/tools/bare_window.c),
# and the threads at the title.
window() {
    command -v Xvfb >/dev/null || {
        echo "window: needs Xvfb" >&2
        return 1
    }
    local bare="$build/bare_window"
    cc -O2 "$root/bench/tools/bare_window.c" -o "$bare" $(pkg-config --cflags --libs sdl2)
    local display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    sleep 1
    local work
    work="$(mktemp -d)"
    cp -r "$build/game" "$work/game"
    clock() {
        (cd "$work/game" && FRAME_CLOCK_T0=$(date +%s%N) FRAME_CLOCK_EXIT=1 DISPLAY="$display" \
            SDL_AUDIODRIVER=dummy ZEBUN_WINDOWED=1 "$@" 2>&1 |
            sed -n 's/^frame_clock: first frame \([0-9.]*\) ms/\1/p')
    }
    local game=() sdl=() soft=()
    for _ in 1 2 3 4 5 6 7 8 9; do
        game+=("$(clock env LD_PRELOAD="$shim" "$build/zebun")")
        sdl+=("$(clock env LD_PRELOAD="$shim" "$bare")")
        soft+=("$(clock env LD_PRELOAD="$shim" SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 "$bare")")
    done
    median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    local g s w
    g="$(median "${game[@]}")"
    s="$(median "${sdl[@]}")"
    w="$(median "${soft[@]}")"
    echo "== Start-up to the first frame in a window under Xvfb 1920x1080 (medians of 9, in turns)"
    echo "zebun $g ms; bare SDL program $s ms (SDL's default renderer), $w ms (its software renderer)"
    awk -v g="$g" -v s="$s" -v w="$w" 'BEGIN { printf "zebun / bare SDL: %.2f (default renderer), %.2f (software renderer); target at most 1.2\n", g / s, g / w }'
    (cd "$work/game" && exec env DISPLAY="$display" SDL_AUDIODRIVER=dummy ZEBUN_WINDOWED=1 "$build/zebun" 2>/dev/null) &
    local pid=$!
    sleep 5
    echo "threads at the title: $(ls "/proc/$pid/task" | wc -l) ($(for t in /proc/"$pid"/task/*; do cat "$t/comm"; done | sort | uniq -c | awk '{ printf "%s%s x%d", n++ ? ", " : "", $2, $1 }')); target at most 5"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
    kill "$xvfb"
    rm -rf "$work"
}

# One memcpy of a 32-bit 640 x 480 frame in microseconds, the reference for the CPU figures.
memcpy_frame_us() {
    "$build/zebun_present_bench" --benchmark_filter=Memcpy --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '/_median/ { print $4 }'
}

# CPU ticks of SDL's audio thread (the mixer and FluidSynth) so far.
audio_ticks() {
    local sum=0 t
    for t in /proc/"$1"/task/*; do
        case "$(cat "$t/comm")" in SDLAudio*) sum=$((sum + $(awk '{print $14 + $15}' "$t/stat"))) ;; esac
    done
    echo "$sum"
}

cpu() {
    command -v Xvfb >/dev/null && command -v xdotool >/dev/null || {
        echo "cpu: needs Xvfb and xdotool" >&2
        return 1
    }
    local display=:$((90 + RANDOM % 100))
    # A 1080p screen: full screen shows the picture at 2x, centred.
    Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    load=()
    for _ in $(seq "${ZEBUN_LOAD:-0}"); do
        (while :; do :; done) &
        load+=($!)
    done
    trap 'kill "${load[@]}" 2>/dev/null || true' EXIT
    sleep 1
    for mode in windowed fullscreen; do
        local env=(ZEBUN_WINDOWED=1 ZEBUN_WINDOW_SCALE=1)
        [ "$mode" = fullscreen ] && env=()
        local log
        log="$(mktemp)"
        (cd "$build/game" && exec env DISPLAY="$display" SDL_AUDIODRIVER=dummy "${env[@]}" \
            LD_PRELOAD="$shim" "$build/zebun" 2>"$log") &
        local pid=$!
        sleep 3.5
        # Start from the title, then fly about with the fire held.
        DISPLAY="$display" xdotool key Return
        sleep 4
        local t0 c0 t1 c1 ticks a0 a1
        ticks="$(getconf CLK_TCK)"
        read -r c0 < <(awk '{print $14 + $15}' "/proc/$pid/stat")
        a0="$(audio_ticks "$pid")"
        t0="$(date +%s.%N)"
        local end=$((SECONDS + seconds))
        DISPLAY="$display" xdotool keydown z
        while [ "$SECONDS" -lt "$end" ]; do
            for k in Up Right Down Left; do
                DISPLAY="$display" xdotool keydown "$k"
                sleep 1
                DISPLAY="$display" xdotool keyup "$k"
            done
        done
        DISPLAY="$display" xdotool keyup z
        read -r c1 < <(awk '{print $14 + $15}' "/proc/$pid/stat")
        a1="$(audio_ticks "$pid")"
        t1="$(date +%s.%N)"
        # TERM: a job started in the background of a script ignores INT.
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null || true
        sleep 0.5
        local memcpy_us target=6
        [ "$mode" = fullscreen ] && target=10
        memcpy_us="$(memcpy_frame_us)"
        echo "== $seconds s of play under Xvfb 1920x1080, $mode (SDL dummy audio: music rendered)${ZEBUN_LOAD:+, $ZEBUN_LOAD busy loops beside}"
        awk -v c0="$c0" -v c1="$c1" -v a0="$a0" -v a1="$a1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
            -v m="$memcpy_us" -v target="$target" \
            'BEGIN { all = 100 * (c1 - c0) / hz / (t1 - t0); audio = 100 * (a1 - a0) / hz / (t1 - t0)
                     printf "CPU use %.2f %% of one core (target %d %%): main thread %.2f %%, audio thread %.2f %% (target 2 %%)\n",
                            all, target, all - audio, audio
                     printf "  a 20 ms frame: main thread %.0f us, audio %.0f us = %.1f and %.1f memcpys of a 32-bit frame (%.0f us in this run)\n",
                            200 * (all - audio), 200 * audio, 200 * (all - audio) / m, 200 * audio / m, m }'
        grep -E 'frame_clock|renderer' "$log" | sed 's/mean period \(.*\) ms/mean period \1 ms (target 20 ms +- 0.5 %)/' || true
        rm -f "$log"
    done
    kill "$xvfb" "${load[@]}"
    trap - EXIT
}

# RSS and PSS in MB and the threads of a process, from /proc.
memory_of() {
    awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { printf "%.1f MB RSS, %.1f MB PSS", r / 1024, p / 1024 }' \
        "/proc/$1/smaps_rollup"
    echo ", $(ls "/proc/$1/task" | wc -l) threads"
}

# The game at the title (8 s in) and in play (30 s and 90 s into the cleared game), SDL's dummy
# video and its disk audio to /dev/null, beside fluidsynth on the same soundfont with its
# samples read as they are needed, playing the title's song once through the same audio driver.
memory() {
    command -v fluidsynth >/dev/null || {
        echo "memory: needs the fluidsynth command (scripts/deps.sh)" >&2
        return 1
    }
    local soundfont="${ZEBUN_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}"
    local work
    work="$(mktemp -d)"
    cp -r "$build/game" "$work/game"
    cp "$root/tests/replays/clear.txt" "$work/clear.txt"
    export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
    (cd "$work/game" && exec "$build/zebun" >/dev/null 2>&1) &
    local title=$!
    (cd "$work/game" && exec "$build/zebun" --play "$work/clear.txt" >/dev/null 2>&1) &
    local play=$!
    fluidsynth -n -i -q -a sdl2 -o synth.dynamic-sample-loading=1 -o synth.lock-memory=0 -l \
        "$soundfont" "$work/game/oto/title.MID" >/dev/null 2>&1 &
    local peer=$!
    echo "== Memory with $soundfont (one run)"
    sleep 8
    echo "zebun at the title, 8 s: $(memory_of "$title")"
    echo "fluidsynth playing the title's song, 8 s: $(memory_of "$peer")"
    kill "$title"
    sleep 22
    echo "zebun in play, 30 s: $(memory_of "$play")"
    echo "fluidsynth, 30 s: $(memory_of "$peer")"
    kill "$peer"
    sleep 60
    echo "zebun in play, 90 s: $(memory_of "$play")"
    echo "targets: at most 50 MB RSS and 40 MB PSS at the title, 60 MB RSS in play"
    kill "$play"
    wait 2>/dev/null || true
    unset SDL_VIDEODRIVER SDL_AUDIODRIVER SDL_DISKAUDIOFILE
    rm -rf "$work"
}

case "$what" in
    micro) micro ;;
    memory) memory ;;
    startup) startup ;;
    cpu) cpu ;;
    window) window ;;
    all) micro && startup && window && cpu && memory ;;
    *) echo "usage: scripts/bench.sh [micro|startup|cpu|window|memory]" >&2 && exit 2 ;;
esac
