#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole books through inkfold-batch with the built-in encoder (Encoder=auto) and with ImageMagick
# (Encoder=imagemagick), against the fastest pipeline by hand: 7z x, cwebp through
# xargs -P$(nproc), 7z a. All cores, ToolProcesses 0, best of REPEAT (default 3) for each.
#
#   bench/encoder_books.sh [build dir] [work dir]
#
# Workloads (made once in the work dir, default a directory under $TMPDIR removed at the end):
#   photo   one book of 60 colour pages, 1800 x 2700 JPEG, to WebP q75
#   twenty  twenty such books at once (1200 pages)
#   line    one book of 40 line-art pages (8-bit grey PNG: panels, inked strokes, hatching,
#           balloons and lettering), about 100 kB a page as lossless WebP, as the line art the
#           encoder was meant for
#   dense   one book of 40 far busier pages (400 random lines over a band of screentone), about
#           750 kB a page as lossless WebP: a bound of what lossless encoding costs
# and the process starts of each road (strace -f: processes with a successful execve, per page).
set -eu

BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"
BUILD=${1:-$BENCH_ROOT/build/bench}
REPEAT=${REPEAT:-3}
CORES=$(nproc)
if [ $# -ge 2 ]; then
    WORK=$2
    mkdir -p "$WORK"
    keep=1
else
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-encoder-books.XXXXXX")
    keep=0
fi
cleanup() { [ "$keep" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT

build_targets "$BUILD" inkfold-batch inkfold-encode
BATCH=$BUILD/bin/inkfold-batch

# The books: the photo pages as bench/encoder.sh makes them, and line art.
mkdir -p "$WORK/pages/photo" "$WORK/pages/line" "$WORK/pages/dense" "$WORK/books"
if [ ! -f "$WORK/books/photo.cbz" ]; then
    # shellcheck disable=SC2016
    seq 1 60 | xargs -P"$CORES" -I{} sh -c 'n=$(printf %03d {}); convert -size 1800x2700 -seed {} plasma:fractal \
        -blur 0x1.5 -fill black -pointsize 90 -annotate +150+300 "Page $n" -quality 90 "$0/$n.jpg"' "$WORK/pages/photo"
    (cd "$WORK/pages/photo" && 7z a -tzip -mx0 "$WORK/books/photo.cbz" . >/dev/null)
fi
if [ ! -f "$WORK/books/line.cbz" ]; then
    # shellcheck disable=SC2016
    seq 1 40 | xargs -P"$CORES" -I{} sh -c 'n=$(printf %03d {});
        d=$(awk -v s={} "BEGIN { srand(s);
            for (r = 0; r < 3; r++) for (c = 0; c < 2; c++)
                printf \"rectangle %d,%d %d,%d \", 90 + c * 830, 90 + r * 860, 880 + c * 830, 910 + r * 860;
            for (i = 0; i < 90; i++) { x = 120 + rand() * 1560; y = 120 + rand() * 2460;
                printf \"bezier %d,%d %d,%d %d,%d %d,%d \", x, y, x + rand() * 200 - 100, y + rand() * 200 - 100,
                    x + rand() * 300 - 150, y + rand() * 300 - 150, x + rand() * 260 - 130, y + rand() * 260 - 130 }
            for (p = 0; p < 4; p++) { hx = 150 + rand() * 1300; hy = 150 + rand() * 2200;
                for (i = 0; i < 40; i++) printf \"line %d,%d %d,%d \", hx + i * 7, hy, hx + i * 7 + 60, hy + 140 } }");
        b=$(awk -v s={} "BEGIN { srand(s * 7 + 1);
            for (i = 0; i < 5; i++) printf \"ellipse %d,%d 170,90 0,360 \", 250 + rand() * 1200, 200 + rand() * 2300 }");
        convert -size 1800x2700 xc:white -fill none -stroke black -strokewidth 3 -draw "$d" \
            -fill white -stroke black -strokewidth 4 -draw "$b" \
            -fill black -stroke none -pointsize 44 -annotate +300+260 "WHAT WAS THAT?" \
            -annotate +1000+1150 "I HEARD IT TOO!" -annotate +420+2000 "PAGE $n" \
            -colorspace Gray -depth 8 -define png:color-type=0 "$0/$n.png"' "$WORK/pages/line"
    (cd "$WORK/pages/line" && 7z a -tzip -mx0 "$WORK/books/line.cbz" . >/dev/null)
fi
if [ ! -f "$WORK/books/dense.cbz" ]; then
    # shellcheck disable=SC2016
    seq 1 40 | xargs -P"$CORES" -I{} sh -c 'n=$(printf %03d {});
        d=$(awk -v s={} "BEGIN { srand(s); for (i = 0; i < 400; i++) printf \"line %d,%d %d,%d \", \
            rand()*1800, rand()*2700, rand()*1800, rand()*2700 }");
        convert -size 1800x2700 xc:white -fill none -stroke black -strokewidth 3 -draw "$d" \
            \( -size 1800x500 pattern:gray25 \) -geometry +0+1100 -composite \
            -fill black -stroke none -pointsize 70 -annotate +120+200 "Chapter $n, page $n" \
            -colorspace Gray -depth 8 -define png:color-type=0 "$0/$n.png"' "$WORK/pages/dense"
    (cd "$WORK/pages/dense" && 7z a -tzip -mx0 "$WORK/books/dense.cbz" . >/dev/null)
fi
mkdir -p "$WORK/books/twenty"
for i in $(seq -w 1 20); do
    [ -f "$WORK/books/twenty/b$i.cbz" ] || cp "$WORK/books/photo.cbz" "$WORK/books/twenty/b$i.cbz"
done

# batch <encoder> <book>...: inkfold-batch with its own settings; prints the wall time and the
# output's bytes.
batch() {
    encoder=$1
    shift
    run=$WORK/run
    rm -rf "$run" && mkdir -p "$run/tmp" "$run/out"
    cat >"$run/inkfold.ini" <<INI
[Worker]
Priority=32
ToolProcesses=0
[Conversion]
Encoder=$encoder
[Directories]
TmpDirectoryType=1
CustomTmpDirectory=$run/tmp
OutDirectoryType=1
CustomOutDirectory=$run/out
INI
    s=$(now)
    ${TRACE:-} "$BATCH" --settings "$run/inkfold.ini" "$@" >"$run/table" 2>"$run/log"
    e=$(now)
    echo "$(echo "$e - $s" | bc) $(du -cb "$run/out"/*.cbz | tail -1 | cut -f1)"
}

# hand <book>...: each book unpacked, every page of every book through one xargs cwebp, each packed.
# HAND_EXT (jpg) names the pages, HAND_ARGS (-q 75 -m 4) what cwebp is told.
hand() {
    run=$WORK/hand
    rm -rf "$run" && mkdir -p "$run"
    s=$(now)
    for book in "$@"; do
        name=$(basename "$book" .cbz)
        ${TRACE:-} 7z x "$book" -o"$run/$name" -y </dev/null >/dev/null
    done
    # shellcheck disable=SC2016
    find "$run" -type f -name "*.${HAND_EXT:-jpg}" | ${TRACE:-} xargs -P"$CORES" -I{} sh -c \
        'cwebp -quiet $1 "$0" -o "${0%.*}.webp" && rm -f "$0"' {} "${HAND_ARGS:--q 75 -m 4}"
    for book in "$@"; do
        name=$(basename "$book" .cbz)
        (cd "$run/$name" && ${TRACE:-} 7z a -tzip -mx0 "$run/$name.cbz" . </dev/null >/dev/null)
    done
    e=$(now)
    echo "$(echo "$e - $s" | bc) $(du -cb "$run"/*.cbz | tail -1 | cut -f1)"
}

# best <what> <args...>: REPEAT runs; prints the best time and the bytes.
best() {
    b='' bytes=''
    r=0
    while [ $r -lt "$REPEAT" ]; do
        out=$("$@")
        t=${out% *}
        bytes=${out#* }
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
        r=$((r + 1))
    done
    printf '%.2f s, %s bytes' "$b" "$bytes"
}

# starts <pages> <command...>: successful execve calls of the command and everything it starts.
starts() {
    pages=$1
    shift
    # Appended (-A): the pipeline by hand traces each of its commands on its own. A process that
    # execs again (the 7z wrapper script) is one start: processes are counted, not execve calls.
    rm -f "$WORK/strace"
    TRACE="strace -f -A -qq -e trace=execve -o $WORK/strace" "$@" >/dev/null
    n=$(grep 'execve(.* = 0$' "$WORK/strace" | cut -d' ' -f1 | sort -u | wc -l)
    echo "$n process starts, $(echo "scale=3; $n / $pages" | bc) per page"
}

echo "machine: $CORES cores, $(lscpu | sed -n 's/^Model name: *//p'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
twenty=$(ls "$WORK/books/twenty/"*.cbz)
for workload in photo twenty line dense; do
    # shellcheck disable=SC2086
    case $workload in
    photo) set -- "$WORK/books/photo.cbz" ;;
    twenty) set -- $twenty ;;
    line | dense) set -- "$WORK/books/$workload.cbz" ;;
    esac
    echo "$workload: built-in $(best batch auto "$@"); ImageMagick $(best batch imagemagick "$@")" \
        "; xargs cwebp $(case $workload in
            photo | twenty) best hand "$@" ;;
            *) HAND_EXT=png HAND_ARGS='-lossless -z 6' best hand "$@" ;;
        esac)"
done
echo "process starts, photo book: built-in $(starts 60 batch auto "$WORK/books/photo.cbz");" \
    "ImageMagick $(starts 60 batch imagemagick "$WORK/books/photo.cbz"); by hand $(starts 60 hand "$WORK/books/photo.cbz")"
# shellcheck disable=SC2086
echo "process starts, twenty books: built-in $(starts 1200 batch auto $twenty)"
echo "process starts, line-art book: built-in $(starts 40 batch auto "$WORK/books/line.cbz");" \
    "ImageMagick $(starts 40 batch imagemagick "$WORK/books/line.cbz")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
