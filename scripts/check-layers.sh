#!/usr/bin/env bash
# Checks that the includes of src/ run one way, downward:
#   platform < render < world < effects, enemies, player, stage < title, game, ending < shell
# A file may include its own floor and the floors below it (a scene's frame may start the next
# scene, so the scenes see one another). Beside that:
#   - portable code (a file directly in a folder of src/) includes no backend and nothing
#     native-only or web-only; native code (native/, sdl/, headless/) nothing web-only; web
#     code nothing native-only;
#   - a backend's own headers (platform/sdl/, platform/headless/, platform/web/) are included
#     only inside that backend and by the entry points listed below.
# tools/, tests/, bench/ and fuzz/ sit above all of it and may include anything.
# Prints each breach as FILE:LINE: reason, and exits 1 when there is one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# The programs' entries: each may reach into the backend it starts.
entry_points=(
    src/shell/native/main.cpp
    src/shell/web/web_main.cpp
)

floor_of() {
    case "$1" in
        platform) echo 0 ;;
        render) echo 1 ;;
        world) echo 2 ;;
        effects | enemies | player | stage) echo 3 ;;
        title | game | ending) echo 4 ;;
        shell) echo 5 ;;
        *) echo -1 ;;
    esac
}

# portable, native or web, from the folders of a path below src/.
flavour_of() {
    case "/$1" in
        */native/* | */sdl/* | */headless/*) echo native ;;
        */web/*) echo web ;;
        *) echo portable ;;
    esac
}

# The backend a path below src/ belongs to, or nothing.
backend_of() {
    case "$1" in
        platform/sdl/* | platform/headless/* | platform/web/*) echo "${1%/*}" ;;
    esac
}

is_entry_point() {
    local file
    for file in "${entry_points[@]}"; do
        [ "$file" = "$1" ] && return 0
    done
    return 1
}

breaches=0
files=0
includes=0
breach() {
    echo "$1: $2"
    breaches=$((breaches + 1))
}

while IFS= read -r path; do
    files=$((files + 1))
    file="${path#src/}"
    folder="${file%%/*}"
    floor=$(floor_of "$folder")
    if [ "$floor" -lt 0 ]; then
        breach "$path" "folder $folder/ has no floor in scripts/check-layers.sh"
        continue
    fi
    flavour=$(flavour_of "$file")
    backend=$(backend_of "$file")
    while IFS=: read -r line target; do
        includes=$((includes + 1))
        if [ ! -f "src/$target" ]; then
            breach "$path:$line" "includes $target, which is not in src/"
            continue
        fi
        target_folder="${target%%/*}"
        target_floor=$(floor_of "$target_folder")
        if [ "$target_floor" -gt "$floor" ]; then
            breach "$path:$line" "$folder/ includes $target from a floor above it"
        fi
        target_flavour=$(flavour_of "$target")
        if [ "$target_flavour" != portable ] && [ "$target_flavour" != "$flavour" ]; then
            breach "$path:$line" "$flavour code includes $target_flavour-only $target"
        fi
        target_backend=$(backend_of "$target")
        if [ -n "$target_backend" ] && [ "$target_backend" != "$backend" ] &&
            ! is_entry_point "$path"; then
            breach "$path:$line" "includes $target, inside the backend $target_backend/"
        fi
    done < <(grep -n '^#include "' "$path" | sed 's/^\([0-9]*\):#include "\([^"]*\)".*/\1:\2/')
done < <(find src -name '*.cpp' -o -name '*.h' | sort)

if [ "$breaches" -gt 0 ]; then
    echo "check-layers.sh: $breaches breaches in $files files"
    exit 1
fi
echo "check-layers.sh: $includes includes in $files files run downward"
