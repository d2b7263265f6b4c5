#!/bin/bash
# Renders every sound of the game's working folder to WAV so that it can be heard without
# the game: the effects are copied, the music is played through FluidSynth with the
# General MIDI soundfont. Looping pieces are also rendered twice in a row
# (NAME.loop.wav) to hear the seam. Where lame or ffmpeg is installed, MP3 copies are made
# too (else FLAC through sox when it can).
#
#   scripts/render-audio.sh OUTPUT_FOLDER [GAME_FOLDER]
#
# GAME_FOLDER defaults to build/game (written by the build). Needs the `fluidsynth`
# command (Debian package fluidsynth, see scripts/deps.sh).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 OUTPUT_FOLDER [GAME_FOLDER]" >&2
    exit 2
fi
out=$1
here=$(cd "$(dirname "$0")/.." && pwd)
game=${2:-$here/build/game}
soundfont=${ZEBUN_SOUNDFONT:-/usr/share/sounds/sf2/default-GM.sf2}

if [ ! -d "$game/oto" ]; then
    echo "$0: no $game/oto; build the game data first (cmake --build build)" >&2
    exit 1
fi
if ! command -v fluidsynth >/dev/null; then
    echo "$0: the fluidsynth command is missing (apt-get install fluidsynth)" >&2
    exit 1
fi
if [ ! -r "$soundfont" ]; then
    echo "$0: no soundfont at $soundfont (set ZEBUN_SOUNDFONT)" >&2
    exit 1
fi
mkdir -p "$out"

compress() {
    local wav=$1 base=${1%.wav}
    if command -v lame >/dev/null; then
        lame --quiet -V 2 "$wav" "$base.mp3"
    elif command -v ffmpeg >/dev/null; then
        ffmpeg -loglevel error -y -i "$wav" -q:a 2 "$base.mp3"
    elif command -v sox >/dev/null && sox -h 2>/dev/null | grep -qw flac; then
        sox "$wav" "$base.flac"
    fi
}

# The game's own synthesizer settings (src/platform/native/sound_synth.cpp): at most 64 voices, linear
# interpolation, no reset of the synth when a song starts over.
settings=$(mktemp)
trap 'rm -f "$settings"' EXIT
echo "interp 1" > "$settings"

render() {
    local target=$1
    shift
    fluidsynth -n -i -q -r 44100 -g 0.3 -o synth.polyphony=64 -o player.reset-synth=0 \
        -f "$settings" -F "$target" "$soundfont" "$@" >/dev/null 2>&1
    compress "$target"
}

for wav in "$game"/oto/*.wav; do
    name=$(basename "$wav" .wav)
    cp "$wav" "$out/$name.wav"
    compress "$out/$name.wav"
    echo "effect  $name.wav"
done

shopt -s nocaseglob
for midi in "$game"/oto/*.mid; do
    name=$(basename "$midi")
    name=${name%.*}
    render "$out/$name.wav" "$midi"
    if [ "$name" != ending ]; then
        render "$out/$name.loop.wav" "$midi" "$midi"
    fi
    echo "music   $name.wav"
done
echo "written to $out"
