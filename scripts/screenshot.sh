#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's pictures of the main window, during a run (the bars) and after it, in a light
# and a dark palette, and at scale 2: docs/main-window.png, docs/main-window-running.png and the
# same with -dark and -scale2. The real window converts a few books made here, one real comic of
# the fixtures (whose tiny pages grow as WebP) and the empty archive (which fails), under a
# virtual X server; ImageMagick's import captures the screen. Then the settings dialog, as a first
# start of an installed copy shows it: docs/settings.png and docs/settings-directories.png.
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
make_book "The Long Voyage #01.cbz" 16 1200 1800
make_book "The Long Voyage #02.cbz" 6 900 1350
make_book "Harbour Lights.cbz" 6 1200 1700

real="$root/tests/fixtures/real"
for variant in light dark scale2; do
    palette=light
    suffix=""
    screen="960x330x24"
    scale=1
    case $variant in
    dark) palette=dark suffix="-dark" ;;
    scale2) suffix="-scale2" screen="1920x660x24" scale=2 ;;
    esac
    out="$root/docs/main-window$suffix.png"
    running="$root/docs/main-window-running$suffix.png"
    QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 $screen" "$shot" --palette "$palette" \
        --during "$running" --capture "$out" \
        "$work/The Long Voyage #01.cbz" "$work/The Long Voyage #02.cbz" "$work/Harbour Lights.cbz" \
        "$real/Captain Science #001.cbz" "$real/empty.cbz" 2>/dev/null
    echo "screenshot: wrote $running and $out"
done

settings="$root/docs/settings.png"
xvfb-run -a -s "-screen 0 1024x768x24" "$shot" --palette light --settings "$settings" 2>/dev/null
echo "screenshot: wrote $settings and $root/docs/settings-directories.png"
