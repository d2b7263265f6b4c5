#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and renders with (via sudo when not
# root). Does nothing when they are all installed already.
set -euo pipefail
packages=(
    build-essential cmake pkg-config clang clang-format
    libsdl2-dev libfluidsynth-dev fluid-soundfont-gm libpng-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick sox
    fluidsynth lame
    appstream-util desktop-file-utils
    emscripten chromium timgm6mb-soundfont
)
# The browser build's npm packages need npm; a node from elsewhere may bring its own.
command -v npm > /dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0
echo "deps.sh: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
