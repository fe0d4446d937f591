#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Which pages should become lossless WebP: every page of a small corpus of line-art, screentone,
# grey-scan and colour pages, stored as PNG the way scanners and other tools write them, encoded
# as lossy WebP at quality 75 and as lossless WebP, with the sizes and encoding times.
#
#   bench/lossless.sh [work-dir]     (default: a fresh directory from mktemp, removed afterwards)
#
# Prints one row per page: its PNG colour type (from the file header), the number of colours,
# the PNG size, the lossy and the lossless WebP size and time, and which is smallest.
set -eu

if [ -n "${1:-}" ]; then
    work=$1
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT INT TERM
fi
cd "$work"
w=1400 h=2100

# Line art: black strokes on white, 1 bit, as scanned line art and cleaned manga pages are kept.
lines() {
    seed=$1
    awk -v s="$seed" -v w=$w -v h=$h 'BEGIN { srand(s); for (i = 0; i < 160; i++) {
        x = int(rand() * w); y = int(rand() * h);
        printf "line %d,%d %d,%d ", x, y, x + int(rand() * 400) - 200, y + int(rand() * 400) - 200 }
        for (i = 0; i < 40; i++) printf "circle %d,%d %d,%d ", int(rand()*w), int(rand()*h), int(rand()*w), int(rand()*h) }'
}
draw_page() { # draw_page <seed> <out> [extra options]
    seed=$1 out=$2
    shift 2
    convert -size ${w}x${h} xc:white -fill none -stroke black -strokewidth 5 -draw "$(lines "$seed")" \
        -draw "rectangle 40,40 $((w - 40)),$((h / 2 - 20))" -draw "rectangle 40,$((h / 2 + 20)) $((w - 40)),$((h - 40))" \
        "$@" "$out"
}

draw_page 1 lineart-1bit.png -monochrome
draw_page 2 lineart-aa-grey.png -colorspace Gray -depth 8 -define png:color-type=0
# Screentone: line art over halftone dot areas (ordered dither of grey gradients), 1 bit and
# 8-bit grey with the antialiased strokes.
convert -size ${w}x${h} gradient:white-gray30 -colorspace Gray -ordered-dither h6x6a tone.png
draw_page 3 line3.png -colorspace Gray
convert line3.png tone.png -compose Multiply -composite -monochrome screentone-1bit.png
convert line3.png tone.png -compose Multiply -composite -colorspace Gray -depth 8 -define png:color-type=0 \
    screentone-grey.png
# Grey scan: continuous grey tones with paper noise, as a scanned black-and-white page.
convert -size ${w}x${h} -seed 4 plasma:fractal -blur 0x3 -colorspace Gray line3.png -compose Multiply -composite \
    -attenuate 0.4 +noise Gaussian -depth 8 -define png:color-type=0 greyscan.png
# Palette page: a flat-coloured page reduced to 32 colours (PNG8), as web comics are often kept.
convert -size ${w}x${h} -seed 5 plasma:fractal -blur 0x8 -colors 8 line3.png -compose Multiply -composite \
    -colors 32 PNG8:palette-flat.png
# Colour pages: photo-like full colour, and a colour scan.
convert -size ${w}x${h} -seed 6 plasma:fractal -blur 0x2 line3.png -compose Multiply -composite colour.png
convert -size ${w}x${h} -seed 7 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian colour-scan.png
rm -f tone.png line3.png

now() { date +%s.%N; }
colourtype() { od -An -tu1 -j25 -N1 "$1" | tr -d ' '; }
size() { stat -c %s "$1"; }

printf '| page | PNG colour type | colours | PNG | lossy q75 | time | lossless | time | smallest |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for page in lineart-1bit lineart-aa-grey screentone-1bit screentone-grey greyscan palette-flat colour colour-scan; do
    t0=$(now)
    convert $page.png -quality 75 lossy.webp
    t1=$(now)
    convert $page.png -quality 75 -define webp:lossless=true lossless.webp
    t2=$(now)
    png=$(size $page.png) lossy=$(size lossy.webp) lossless=$(size lossless.webp)
    smallest=PNG
    best=$png
    [ "$lossy" -lt "$best" ] && smallest=lossy && best=$lossy
    [ "$lossless" -lt "$best" ] && smallest=lossless && best=$lossless
    printf '| %s | %s | %s | %s | %s | %.2f s | %s | %.2f s | %s |\n' "$page" "$(colourtype $page.png)" \
        "$(identify -format %k $page.png)" "$png" "$lossy" "$(echo "$t1 - $t0" | bc)" "$lossless" \
        "$(echo "$t2 - $t1" | bc)" "$smallest"
done
