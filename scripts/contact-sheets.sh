#!/usr/bin/env bash
# Writes every picture sheet as a PNG with each rectangle the game draws outlined in
# green, into docs/sheets/. Transparent pixels of keyed sheets show as a grey checkerboard.
#   scripts/contact-sheets.sh [GAME_DIR] [OUT_DIR]     (defaults: build/game docs/sheets)
# Needs ImageMagick (convert). Sprite sheets are shown at twice their size.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="${1:-$root/build/game}"
out="${2:-$root/docs/sheets}"
rects="$root/content/pictures/rects.txt"
mkdir -p "$out"
keyed="titleObject.bmp object_1.bmp object_2.bmp chara_1.bmp chara_2.bmp boss_1.bmp GameMap.bmp Endobject.bmp"
sheets=$(awk '!/^#/ && NF >= 6 { print $1 }' "$rects" | uniq)
for sheet in $sheets; do
    src="$game/image/$sheet"
    [ -f "$src" ] || { echo "missing $src" >&2; exit 1; }
    scale=2
    case "$sheet" in title.bmp|End.bmp|kuro.bmp|GameMap.bmp) scale=1 ;; esac
    size=$(identify -format '%wx%h' "$src")
    w=${size%x*}
    h=${size#*x}
    draw=$(awk -v s="$sheet" -v k="$scale" '$1 == s && NF >= 6 {
        l = $3 * k - 1; t = $4 * k - 1; r = $5 * k; b = $6 * k;
        if (l < 0) l = 0; if (t < 0) t = 0;
        printf "rectangle %d,%d %d,%d ", l, t, r, b }' "$rects")
    base="${sheet%.bmp}"
    args=()
    if [[ " $keyed " == *" $sheet "* ]]; then
        args=(-size "$((w * scale))x$((h * scale))" tile:pattern:checkerboard
              \( "$src" -transparent '#FF00FF' -scale "$((scale * 100))%" \) -composite)
    else
        args=("$src" -scale "$((scale * 100))%")
    fi
    convert "${args[@]}" -fill none -stroke '#00FF44' -strokewidth 1 -draw "$draw" \
        +set date:create +set date:modify -define png:exclude-chunks=date,time \
        "$out/$base.png"
    echo "wrote $out/$base.png"
done
