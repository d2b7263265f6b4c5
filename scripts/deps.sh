#!/bin/bash
# Installs the Debian packages the project builds, tests and renders with.
set -euo pipefail
packages=(
    build-essential cmake pkg-config clang-format
    libsdl2-dev libfluidsynth-dev fluid-soundfont-gm libpng-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xdotool imagemagick sox
    fluidsynth lame
)
if [ "$(id -u)" -eq 0 ]; then
    apt-get update && apt-get install -y "${packages[@]}"
else
    sudo apt-get update && sudo apt-get install -y "${packages[@]}"
fi
