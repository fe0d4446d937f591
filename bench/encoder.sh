#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Which image library the built-in encoder links, measured on the workloads it must be fast on.
#
#   bench/encoder.sh [work dir]      (default: a directory under $TMPDIR, removed at the end)
#
# Makes a 60-page colour book (1800 x 2700 JPEG pages) and a 40-page line-art book (8-bit grey
# PNG, antialiased lines, text and a screentone band), then measures, best of REPEAT (default 3):
#   photo book, WebP q75, all cores:   xargs convert, xargs cwebp, libvips linked, libjpeg-turbo +
#                                      libwebp linked (threads in one process)
#   line-art book, lossless, all cores: the same four
#   one photo page on one core (CPU seconds), and the same page resized to 50 %
#   and, for every linked output, its PSNR against ImageMagick's page (compare -metric PSNR).
# ENCODER=path/to/inkfold-encode adds the built-in encoder's own figures (its bench mode).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
REPEAT=${REPEAT:-3}
CORES=$(nproc)
if [ $# -ge 1 ]; then
    WORK=$1
    mkdir -p "$WORK"
    keep=1
else
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-encoder-bench.XXXXXX")
    keep=0
fi
cleanup() { [ "$keep" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

now() { date +%s.%N; }
# best <command...>: runs it REPEAT times and prints the best wall time.
best() {
    b=
    r=0
    while [ $r -lt "$REPEAT" ]; do
        s=$(now)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        e=$(now)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
        r=$((r + 1))
    done
    printf '%.2f' "$b"
}
# cpu <command...>: user + system seconds of the command and its children, best of REPEAT.
cpu() {
    b=
    r=0
    while [ $r -lt "$REPEAT" ]; do
        t=$(/usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1 + $2}')
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
        r=$((r + 1))
    done
    printf '%.3f' "$b"
}
bytes() { du -cb "$1"/*.webp | tail -1 | cut -f1; }

probe=$WORK/encoder_probe
# shellcheck disable=SC2046
g++ -O2 -std=c++20 -o "$probe" "$here/encoder_probe.cpp" $(pkg-config --cflags --libs vips libwebp libjpeg libpng) -lpthread

photo=$WORK/photo
line=$WORK/line
if [ ! -f "$photo/060.jpg" ]; then
    mkdir -p "$photo"
    # shellcheck disable=SC2016
    seq 1 60 | xargs -P"$CORES" -I{} sh -c 'n=$(printf %03d {}); convert -size 1800x2700 -seed {} plasma:fractal \
        -blur 0x1.5 -fill black -pointsize 90 -annotate +150+300 "Page $n" -quality 90 "$0/$n.jpg"' "$photo"
fi
if [ ! -f "$line/040.png" ]; then
    mkdir -p "$line"
    # shellcheck disable=SC2016
    seq 1 40 | xargs -P"$CORES" -I{} sh -c 'n=$(printf %03d {});
        awk -v s={} "BEGIN { srand(s); for (i = 0; i < 400; i++) printf \"line %d,%d %d,%d \", \
            rand()*1800, rand()*2700, rand()*1800, rand()*2700;
            for (i = 0; i < 60; i++) { x = rand()*1800; y = rand()*2700; printf \"circle %d,%d %d,%d \", x, y, x + rand()*120, y }
        }" >"$0/$n.mvg";
        convert -size 1800x2700 xc:white -fill none -stroke black -strokewidth 3 -draw "$(cat "$0/$n.mvg")" \
            \( -size 1800x500 pattern:gray25 \) -geometry +0+1100 -composite \
            -fill black -stroke none -pointsize 70 -annotate +120+200 "Chapter $n, page $n" \
            -colorspace Gray -depth 8 -define png:color-type=0 "$0/$n.png"; rm -f "$0/$n.mvg"' "$line"
fi

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/Mem:/{print $2}') GiB"
echo "ImageMagick $(convert -version | sed -n 's/^Version: ImageMagick \([^ ]*\).*/\1/p'), libvips $(pkg-config --modversion vips), libwebp $(pkg-config --modversion libwebp), cwebp $(cwebp -version)"
echo "photo book $(du -sb "$photo" | cut -f1) bytes, line-art book $(du -sb "$line" | cut -f1) bytes; best of $REPEAT"

run_convert() { # <dir> <out> <extra...>
    d=$1 o=$2
    shift 2
    rm -rf "$o" && mkdir -p "$o"
    # shellcheck disable=SC2016
    find "$d" -type f | sort | xargs -P"$CORES" -I{} sh -c 'b=$(basename "$0"); o=$1; shift; convert "$0" "$@" "$o/${b%.*}.webp"' {} "$o" "$@"
}
run_cwebp() { # <dir> <out> <options...>
    d=$1 o=$2
    shift 2
    rm -rf "$o" && mkdir -p "$o"
    # shellcheck disable=SC2016
    find "$d" -type f | sort | xargs -P"$CORES" -I{} sh -c 'b=$(basename "$0"); o=$1; shift; cwebp -quiet "$@" "$0" -o "$o/${b%.*}.webp"' {} "$o" "$@"
}
run_probe() { # <road> <mode> <threads> <dir> <out>
    rm -rf "$5" && mkdir -p "$5"
    "$probe" "$1" "$2" -j "$3" "$5" "$4"/*
}
run_encoder() { # <mode> <threads> <dir> <out>
    rm -rf "$4" && mkdir -p "$4"
    "$ENCODER" --bench "$1" -j "$2" "$4" "$3"/*
}
# psnr <dir a> <dir b>: the lowest PSNR of the pages of a against those of b.
psnr() {
    for f in "$1"/*.webp; do
        compare -metric PSNR "$f" "$2/$(basename "$f")" null: 2>&1 || true
        echo
    done | awk 'BEGIN { m = "" } /inf/ { if (m == "") m = "identical"; next }
        { v = $1 + 0; if (m == "" || m == "identical" || v < m) m = v } END { print m }'
}

for book in photo line; do
    if [ $book = photo ]; then
        dir=$photo mode=lossy im="-quality 75" cw="-q 75 -m 4"
    else
        dir=$line mode=lossless im="-quality 75 -define webp:lossless=true" cw="-lossless -q 75 -m 4"
    fi
    # shellcheck disable=SC2086
    t_im=$(best run_convert "$dir" "$WORK/o-im" $im)
    # shellcheck disable=SC2086
    t_cw=$(best run_cwebp "$dir" "$WORK/o-cw" $cw)
    t_vips=$(best run_probe vips $mode "$CORES" "$dir" "$WORK/o-vips")
    t_direct=$(best run_probe direct $mode "$CORES" "$dir" "$WORK/o-direct")
    echo "$book, all cores: convert $t_im s ($(bytes "$WORK/o-im") B), cwebp $t_cw s ($(bytes "$WORK/o-cw") B)," \
        "vips $t_vips s ($(bytes "$WORK/o-vips") B, PSNR to convert $(psnr "$WORK/o-vips" "$WORK/o-im")), direct $t_direct s" \
        "($(bytes "$WORK/o-direct") B, PSNR to convert $(psnr "$WORK/o-direct" "$WORK/o-im"))"
    if [ -n "${ENCODER:-}" ]; then
        t_enc=$(best run_encoder $mode "$CORES" "$dir" "$WORK/o-enc")
        echo "$book, all cores: inkfold-encode $t_enc s ($(bytes "$WORK/o-enc") B, PSNR to convert" \
            "$(psnr "$WORK/o-enc" "$WORK/o-im")), ratio to cwebp $(echo "scale=3; $t_enc / $t_cw" | bc)"
    fi
done

page=$photo/001.jpg
one=$WORK/one
rm -rf "$one" && mkdir -p "$one/p"
cp "$page" "$one/p/"
echo "one page on one core, CPU seconds (best of $REPEAT):"
echo "  decode: convert $(cpu taskset -c 0 convert "$page" ppm:/dev/null), djpeg $(cpu taskset -c 0 djpeg -outfile /dev/null "$page")"
echo "  WebP q75: convert $(cpu taskset -c 0 convert "$page" -quality 75 "$one/im.webp"), cwebp $(cpu taskset -c 0 cwebp -quiet -q 75 -m 4 "$page" -o "$one/cw.webp")," \
    "vips $(cpu taskset -c 0 "$probe" vips lossy -j 1 "$one" "$page"), direct $(cpu taskset -c 0 "$probe" direct lossy -j 1 "$one" "$page")"
echo "  50 % and WebP q75: convert $(cpu taskset -c 0 convert "$page" -resize 50% -quality 75 "$one/im.webp")," \
    "cwebp $(cpu taskset -c 0 cwebp -quiet -q 75 -m 4 -resize 900 1350 "$page" -o "$one/cw.webp")," \
    "vips $(cpu taskset -c 0 "$probe" vips half -j 1 "$one" "$page")"
convert "$page" -resize 50% -quality 75 "$one/p/im.webp"
"$probe" vips half -j 1 "$one" "$page"
echo "  50 %: PSNR vips to convert $(compare -metric PSNR "$one/001.webp" "$one/p/im.webp" null: 2>&1 || true)"
if [ -n "${ENCODER:-}" ]; then
    echo "  inkfold-encode q75 $(cpu taskset -c 0 "$ENCODER" --bench lossy -j 1 "$one" "$page")," \
        "50 % $(cpu taskset -c 0 "$ENCODER" --bench half -j 1 "$one" "$page")"
fi
