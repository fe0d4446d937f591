#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's pictures of the main window after a conversion: docs/main-window.png
# (light palette) and docs/main-window-dark.png (dark palette). The real window converts a few
# books made here, one real comic of the fixtures (whose tiny pages grow as WebP) and the empty
# archive (which fails), under a virtual X server; ImageMagick's import captures the screen.
#   scripts/screenshot.sh [build directory, default build/ci]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/ci"}
shot="$build/bin/inkfold_screenshot"
if [ ! -x "$shot" ]; then
    echo "screenshot: $shot is missing; build the project first" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-shot-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Books whose scanned-looking pages shrink the way real ones do.
make_book() { # name pages width height
    mkdir -p "$work/pages"
    i=1
    while [ "$i" -le "$2" ]; do
        convert -seed "$i" -size "$3x$4" "plasma:wheat-sienna" -blur 0x1 -quality 92 \
            "$work/pages/$(printf '%03d' "$i").jpg"
        i=$((i + 1))
    done
    (cd "$work/pages" && 7z a -tzip -mx0 "$work/$1" . >/dev/null)
    rm -rf "$work/pages"
}
make_book "The Long Voyage #01.cbz" 8 900 1350
make_book "The Long Voyage #02.cbz" 6 900 1350
make_book "Harbour Lights.cbz" 6 1200 1700

real="$root/tests/fixtures/real"
for palette in light dark; do
    out="$root/docs/main-window.png"
    [ "$palette" = dark ] && out="$root/docs/main-window-dark.png"
    xvfb-run -a -s "-screen 0 960x330x24" "$shot" --palette "$palette" --capture "$out" \
        "$work/The Long Voyage #01.cbz" "$work/The Long Voyage #02.cbz" "$work/Harbour Lights.cbz" \
        "$real/Captain Science #001.cbz" "$real/empty.cbz" 2>/dev/null
    echo "screenshot: wrote $out"
done
