#!/usr/bin/env bash
# Tests the browser build in OUT_DIR (scripts/web.sh) in headless Chromium through
# puppeteer-core, beside the native headless build: the page loads without errors, the
# title's picture, keys, sound, a whole replayed game frame for frame, a score kept over a
# reload. Prints "N passed, N failed" last. --bench also measures the CPU of Chromium by
# process type beside the native game in a window under Xvfb (scripts/web-bench.js).
#   ZEBUN_BUILD_DIR   the native build with zebun-replay and build/game (build/)
#   ZEBUN_CHROMIUM    the browser (default: chromium on the PATH)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ]; then
    echo "usage: web-test.sh OUT_DIR [--bench]" >&2
    exit 2
fi
out="$1"
shift
native="${ZEBUN_BUILD_DIR:-$root/build}"
browser="${ZEBUN_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}"
if [ -z "$browser" ]; then
    echo "web-test.sh: skipped: no Chromium on the PATH (scripts/deps.sh installs chromium)"
    exit 0
fi
if [ ! -f "$out/zebun.js" ]; then
    echo "web-test.sh: $out holds no browser build (scripts/web.sh $out)" >&2
    exit 1
fi
if [ ! -x "$native/zebun-replay" ] || [ ! -d "$native/game/image" ]; then
    echo "web-test.sh: no native build in $native (zebun-replay, game/)" >&2
    exit 1
fi
if [ ! -d "$root/node_modules/puppeteer-core" ]; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi
exec node "$root/scripts/web-test.js" --out "$out" --browser "$browser" \
    --replay "$native/zebun-replay" --game "$native/game" --replays "$root/tests/replays" "$@"
