#!/usr/bin/env bash
# Builds the game, its tools and its tests for another Debian architecture and runs the
# release suite there, under qemu-user (i386 runs natively), then checks that the headless
# outputs are the same bytes as this machine's.
#   scripts/cross-test.sh arm64|i386|s390x [--compare-only]
# --compare-only builds and compares, without the suite.
# The build runs inside a minimal Debian chroot of that architecture (debootstrap), kept in
# ZEBUN_CROSS_ROOT (default /var/tmp/zebun-cross/ARCH) so a second run starts at once; the
# source tree is bind-mounted into it at the same path and built in build-cross-ARCH/.
# ZEBUN_BUILD_DIR names this machine's build for the comparison (default build/; built here
# when missing). ZEBUN_JOBS sets the parallel jobs. Needs root (chroot, mount, binfmt).
#
# Left out under emulation, by label or name: the real window under Xvfb (window), the
# Debian package (package), the SDL backend's own tests (zebun_sdl_tests: they need an
# audio and video driver that qemu-user cannot give) and the benchmarks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch="${1:-}"
suite=1
case "${2:-}" in
"") ;;
--compare-only) suite=0 ;;
*) arch= ;;
esac
case "$arch" in
arm64) qemu=aarch64 ;;
s390x) qemu=s390x ;;
i386) qemu= ;;
*)
    echo "usage: scripts/cross-test.sh arm64|i386|s390x [--compare-only]" >&2
    exit 2
    ;;
esac
[ "$(id -u)" = 0 ] || {
    echo "cross-test.sh: needs root (debootstrap, chroot, mount)" >&2
    exit 2
}
jobs="${ZEBUN_JOBS:-$(nproc)}"
chroot_dir="${ZEBUN_CROSS_ROOT:-/var/tmp/zebun-cross/$arch}"
host_build="${ZEBUN_BUILD_DIR:-$root/build}"
cross_build="$root/build-cross-$arch"
start=$SECONDS

# Packages of the chroot: what building and testing need, as in scripts/deps.sh.
inside_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libfluidsynth-dev libpng-dev
    libgtest-dev libgmock-dev fluid-soundfont-gm timgm6mb-soundfont sox file)

host_packages=(debootstrap sox)
[ -n "$qemu" ] && host_packages+=(qemu-user-static)
missing=()
for p in "${host_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" ||
        missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    echo "cross-test.sh: installing ${missing[*]}" >&2
    apt-get update -q > /dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" > /dev/null
fi

# qemu-user runs foreign binaries through binfmt_misc; nothing registers it on these
# machines, so register it once per boot.
if [ -n "$qemu" ]; then
    binfmt=/proc/sys/fs/binfmt_misc
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2> /dev/null ||
        [ -e "$binfmt/register" ]
    if [ ! -e "$binfmt/qemu-$qemu" ]; then
        conf="/usr/lib/binfmt.d/qemu-$qemu.conf"
        [ -f "$conf" ] || {
            echo "cross-test.sh: $conf is missing (qemu-user-static)" >&2
            exit 1
        }
        # A run beside this one may have registered it meanwhile.
        cat "$conf" > "$binfmt/register" 2> /dev/null || [ -e "$binfmt/qemu-$qemu" ]
    fi
fi

mirror="${ZEBUN_CROSS_MIRROR:-}"
if [ -z "$mirror" ]; then
    mirror="$(grep -h -m1 -oE '^URIs: *[^ ]+/debian$' /etc/apt/sources.list.d/*.sources \
        2> /dev/null | head -1 | sed 's/^URIs: *//')" || true
    [ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
fi

mounted=()
unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[$i]}" 2> /dev/null || true
    done
}
trap unmount_all EXIT
bind() { # bind SOURCE TARGET-INSIDE
    mkdir -p "$chroot_dir$2"
    mountpoint -q "$chroot_dir$2" || {
        mount --bind "$1" "$chroot_dir$2"
        mounted+=("$chroot_dir$2")
    }
}
inside() { chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 "$@"; }

if [ ! -e "$chroot_dir/.zebun-ready" ]; then
    echo "cross-test.sh: making a $arch chroot in $chroot_dir from $mirror" >&2
    # A half-made chroot of an interrupted run: never follow a mount out of it.
    { grep -F " $chroot_dir/" /proc/mounts || true; } | cut -d' ' -f2 | sort -r |
        xargs -r -n1 umount -l
    rm -rf --one-file-system "$chroot_dir"
    mkdir -p "$chroot_dir"
    debootstrap --foreign --arch="$arch" --variant=minbase bookworm "$chroot_dir" "$mirror" \
        > "$chroot_dir.log" 2>&1 || {
        tail -20 "$chroot_dir.log"
        exit 1
    }
    [ -n "$qemu" ] && cp "/usr/bin/qemu-$qemu-static" "$chroot_dir/usr/bin/"
    inside /debootstrap/debootstrap --second-stage >> "$chroot_dir.log" 2>&1 || {
        tail -20 "$chroot_dir.log"
        exit 1
    }
    cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
    echo "deb $mirror bookworm main" > "$chroot_dir/etc/apt/sources.list"
    bind /proc /proc
    bind /dev /dev
    inside apt-get update -q >> "$chroot_dir.log" 2>&1
    inside env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${inside_packages[@]}" >> "$chroot_dir.log" 2>&1 || {
        tail -20 "$chroot_dir.log"
        exit 1
    }
    touch "$chroot_dir/.zebun-ready"
    echo "cross-test.sh: chroot ready: $((SECONDS - start)) s" >&2
fi
bind /proc /proc
bind /dev /dev
bind "$root" "$root"

# This machine's build, for the comparison.
"$root/scripts/deps.sh" play
if [ ! -f "$host_build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$host_build" -DCMAKE_BUILD_TYPE=Release -DZEBUN_TESTS=OFF \
        -DZEBUN_BENCH=OFF > /dev/null
fi
cmake --build "$host_build" -j"$jobs" --target zebun-replay game_data > /dev/null

t0=$SECONDS
mkdir -p "$cross_build"
inside cmake -S "$root" -B "$cross_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZEBUN_WERROR=ON -DZEBUN_TESTS=ON -DZEBUN_BENCH=OFF > "$cross_build/cross-build.log" 2>&1 || {
    tail -30 "$cross_build/cross-build.log"
    exit 1
}
targets=()
[ "$suite" = 1 ] || targets=(--target zebun-replay)
inside cmake --build "$cross_build" -j"$jobs" "${targets[@]}" >> "$cross_build/cross-build.log" 2>&1 || {
    grep -E "error|Error" "$cross_build/cross-build.log" | head -30
    exit 1
}
echo "cross-test.sh: $arch build: $((SECONDS - t0)) s" >&2

if [ "$suite" = 1 ]; then
    t0=$SECONDS
    status=0
    inside ctest --test-dir "$cross_build" -j"$jobs" --output-on-failure \
        -LE "window|package" -E "^(Sdl|RealWindow)" > "$cross_build/ctest.log" 2>&1 ||
        status=$?
    grep -E "tests passed|tests failed|^\s+[0-9]+ - " "$cross_build/ctest.log" || true
    echo "cross-test.sh: $arch suite: $((SECONDS - t0)) s" >&2
    if [ "$status" != 0 ]; then
        echo "cross-test.sh: $arch suite failed; see $cross_build/ctest.log" >&2
        exit 1
    fi
fi

# The same run on both machines: the cleared game's trace, every 1000th frame and the mixed
# audio, byte for byte.
t0=$SECONDS
compare="$cross_build/compare"
rm -rf "$compare"
mkdir -p "$compare"
run_replay() { # run_replay PREFIX BIN OUT
    local out="$3"
    mkdir -p "$out/frames"
    rm -rf "$out/game"
    cp -r "$host_build/game" "$out/game"
    rm -f "$out/game/score.dat" "$out/game/"*.tbl
    $1 "$2" --workdir "$out/game" --script "$root/tests/replays/clear.txt" --time 1234 \
        --trace "$out/trace.txt" --capture "$out/frames" --capture-every 1000 \
        --wav "$out/audio.wav"
}
run_replay "" "$host_build/zebun-replay" "$compare/host"
run_replay inside "$cross_build/zebun-replay" "$compare/$arch"
same=1
if cmp -s "$compare/host/trace.txt" "$compare/$arch/trace.txt"; then
    echo "cross-test.sh: trace identical ($(stat -c %s "$compare/host/trace.txt") bytes)"
else
    echo "cross-test.sh: trace differs: $(cmp "$compare/host/trace.txt" "$compare/$arch/trace.txt")"
    same=0
fi
# The music is FluidSynth's floating point, built by Debian for each architecture (on i386
# for the x87), so the samples may differ by rounding: the difference must stay far below
# anything heard, 60 dB under the music and a few steps of a 16-bit sample at most.
if cmp -s "$compare/host/audio.wav" "$compare/$arch/audio.wav"; then
    echo "cross-test.sh: audio identical ($(stat -c %s "$compare/host/audio.wav") bytes)"
else
    # -D: no dither, which would add a step of its own to every sample.
    sox -D -m -v 1 "$compare/host/audio.wav" -v -1 "$compare/$arch/audio.wav" \
        "$compare/diff.wav"
    stat_of() { sox "$1" -n stat 2>&1 | awk -v k="$2" '$0 ~ "^" k { print $NF }'; }
    peak=$(stat_of "$compare/diff.wav" "Maximum amplitude")
    trough=$(stat_of "$compare/diff.wav" "Minimum amplitude")
    diff_rms=$(stat_of "$compare/diff.wav" "RMS +amplitude")
    music_rms=$(stat_of "$compare/host/audio.wav" "RMS +amplitude")
    bytes=$({ cmp -l "$compare/host/audio.wav" "$compare/$arch/audio.wav" || true; } | wc -l)
    verdict=$(awk -v p="$peak" -v t="$trough" -v d="$diff_rms" -v m="$music_rms" -v b="$bytes" \
        'BEGIN {
        if (t < 0) t = -t; if (t > p) p = t
        steps = int(p * 32768 + 0.5)
        level = (d > 0) ? sprintf("%.1f dB under the music", 20 * log(d / m) / log(10)) \
            : "too little for sox to measure"
        printf "%d bytes differ, by at most %d steps of 16 bits, %s", b, steps, level
        exit (steps <= 64 && (d == 0 || 20 * log(d / m) / log(10) <= -60)) ? 0 : 1 }') &&
        ok=1 || ok=0
    echo "cross-test.sh: audio differs: $verdict"
    [ "$ok" = 1 ] || same=0
fi
frames=0
for f in "$compare/host/frames/"*; do
    name="$(basename "$f")"
    if cmp -s "$f" "$compare/$arch/frames/$name"; then
        frames=$((frames + 1))
    else
        echo "cross-test.sh: frame $name differs"
        same=0
    fi
done
host_frames=$(find "$compare/host/frames" -type f | wc -l)
cross_frames=$(find "$compare/$arch/frames" -type f | wc -l)
echo "cross-test.sh: frames identical: $frames of $host_frames ($arch wrote $cross_frames)"
[ "$host_frames" = "$cross_frames" ] || same=0
echo "cross-test.sh: $arch comparison: $((SECONDS - t0)) s; whole run $((SECONDS - start)) s" >&2
[ "$same" = 1 ] || exit 1
