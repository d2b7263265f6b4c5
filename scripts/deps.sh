#!/usr/bin/env bash
# Installs the Debian packages of one set (via sudo when not root); does nothing when they are
# all installed already.
#   scripts/deps.sh [--print|--check] [play|test]
#   play   what building and playing the game need
#   test   play, and what the tests, the benchmarks, the fuzzing and the package need (default)
#   --print  list the set, one package a line, and install nothing
#   --check  install nothing; exit 0 when the whole set is installed, 1 when not
set -euo pipefail

play=(
    build-essential cmake pkg-config
    libsdl2-dev libfluidsynth-dev libpng-dev
    fluid-soundfont-gm
)
test=(
    clang clang-format
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick sox
    fluidsynth lame
    appstream appstream-util desktop-file-utils
    dpkg-dev file lintian
    emscripten chromium timgm6mb-soundfont
)

usage() {
    echo "usage: scripts/deps.sh [--print|--check] [play|test]" >&2
    exit 2
}
mode=install
set_name=test
for arg in "$@"; do
    case "$arg" in
        --print) mode=print ;;
        --check) mode=check ;;
        play | test) set_name=$arg ;;
        *) usage ;;
    esac
done
packages=("${play[@]}")
if [ "$set_name" = test ]; then
    packages+=("${test[@]}")
    # The browser build's npm packages need npm; a node from elsewhere may bring its own.
    command -v npm > /dev/null || packages+=(npm)
fi

if [ "$mode" = print ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0
[ "$mode" = check ] && exit 1
echo "deps.sh: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
