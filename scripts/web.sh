#!/usr/bin/env bash
# Builds the game for web browsers into OUT_DIR (default build-web/): the page, the game
# compiled to WebAssembly with its default data packed beside it, the music synthesizer and
# its soundfont. Serve the folder with any static server: python3 -m http.server -d build-web
#   ZEBUN_BUILD_DIR       the native build whose asset generator makes the data (build/)
#   ZEBUN_WEB_BUILD_DIR   the Emscripten build folder (build-wasm/)
#   ZEBUN_WEB_SOUNDFONT   the General MIDI soundfont (Debian's TimGM6mb)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build-web}"
native="${ZEBUN_BUILD_DIR:-$root/build}"
wasm="${ZEBUN_WEB_BUILD_DIR:-$root/build-wasm}"
jobs="${ZEBUN_JOBS:-$(nproc)}"
soundfont="${ZEBUN_WEB_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}"

for tool in emcmake node npm; do
    if ! command -v "$tool" > /dev/null; then
        echo "web.sh: $tool is missing (scripts/deps.sh installs it)" >&2
        exit 1
    fi
done
# Debian's emcc finds its JavaScript parser there.
if [ -d /usr/share/nodejs ]; then
    export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
fi

# The default data: the native asset generator writes it.
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$native" -j"$jobs" --target game_data

# The synthesizer and the test driver, at the versions of package-lock.json.
if [ ! -f "$root/node_modules/.package-lock.json" ] ||
    [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi

# emcmake says the command it runs on stderr; only a failure needs the words.
mkdir -p "$wasm"
if ! emcmake cmake -S "$root" -B "$wasm" -DCMAKE_BUILD_TYPE=Release -DZEBUN_WERROR=ON \
    -DZEBUN_WEB_GAME_DIR="$native/game" > "$wasm/configure.log" 2>&1; then
    cat "$wasm/configure.log" >&2
    exit 1
fi
cmake --build "$wasm" -j"$jobs"

synth="$root/node_modules/js-synthesizer"
mkdir -p "$out/licences"
cp "$wasm/zebun.js" "$wasm/zebun.wasm" "$wasm/zebun.data" "$out/"
cp "$root/web/index.html" "$root/web/style.css" "$root/web/zebun-page.js" "$out/"
cp "$native/icons/zebun-48.png" "$out/icon.png"
cp "$synth/dist/js-synthesizer.min.js" "$out/"
cp "$synth/externals/libfluidsynth-2.4.6.js" "$out/libfluidsynth.js"
cp "$synth/LICENSE" "$out/licences/js-synthesizer.txt"
cp "$synth/externals/LICENSE.fluidsynth.txt" "$out/licences/fluidsynth.txt"
if [ -r "$soundfont" ]; then
    cp "$soundfont" "$out/soundfont.sf2"
    copyright="/usr/share/doc/timgm6mb-soundfont/copyright"
    if [ "$soundfont" = /usr/share/sounds/sf2/TimGM6mb.sf2 ] && [ -r "$copyright" ]; then
        cp "$copyright" "$out/licences/soundfont.txt"
    else
        echo "The soundfont $(basename "$soundfont") comes with its own licence." \
            > "$out/licences/soundfont.txt"
    fi
else
    echo "web.sh: no soundfont at $soundfont: the page plays no music" >&2
    rm -f "$out/soundfont.sf2"
fi
if [ -r "$root/LICENSE" ]; then cp "$root/LICENSE" "$out/licences/zebun.txt"; fi
# The sizes of what the page fetches, for its loading bar.
(
    cd "$out"
    sep=""
    printf '{'
    for f in libfluidsynth.js js-synthesizer.min.js zebun.js zebun.wasm zebun.data soundfont.sf2; do
        if [ -f "$f" ]; then
            printf '%s"%s": %s' "$sep" "$f" "$(stat -c %s "$f")"
            sep=", "
        fi
    done
    printf '}\n'
) > "$out/files.json"
echo "web.sh: the game for browsers is in $out ($(du -sh "$out" | cut -f1))"
