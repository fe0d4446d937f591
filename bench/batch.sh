#!/bin/sh
# The whole program on many books at once: inkfold-batch on a folder against the plain tool
# loop over the same books.
#
#   bench/batch.sh [build-dir]       (default: build/bench, configured and built when needed)
#
# Makes BOOKS books (default 8) of PAGES pages (default 16; JPEG pages 1400 to 1800 px wide,
# fractal noise, frames and text, so that WebP encoding does real work) once, then prints:
#   batch-1      inkfold-batch on the folder, ToolProcesses 1 (one ImageMagick process at a time)
#   shell-loop   per book: 7z x, identify per file, convert per file, 7z a, one after another
#   batch-0      inkfold-batch with ToolProcesses 0 (one process per core)
#   shell-xargs  the same identify and convert commands through xargs -P$(nproc), book after book
# the ratios batch-1/shell-loop and shell-xargs/batch-0 (speed relative to the shell) and the peak
# resident memory of inkfold-batch's own process (its tools are separate processes). Then all of
# it again under taskset -c 0,1. REPEAT=n runs every measurement n times and keeps the best.
set -eu

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# One measured run: batch.sh --one batch|shell <processes> (called by the loop below, so that
# taskset can wrap it whole).
if [ "${1:-}" = --one ]; then
    what=$2 procs=$3
    rm -rf "$WORK/run" && mkdir -p "$WORK/run/tmp" "$WORK/run/out"
    if [ "$what" = batch ]; then
        cat >"$WORK/run/inkfold.ini" <<INI
[Worker]
Priority=32
ToolProcesses=$procs
[Directories]
TmpDirectoryType=1
CustomTmpDirectory=$WORK/run/tmp
OutDirectoryType=1
CustomOutDirectory=$WORK/run/out
INI
        # Normal priority (32), so the figures compare with a plain shell loop.
        "$BATCH" --settings "$WORK/run/inkfold.ini" "$DATA/books" >"$WORK/run/table" 2>/dev/null &
        pid=$!
        # The peak of inkfold-batch's own process (VmHWM only grows), not of its tools.
        hwm=0
        while grep -q '^State:[[:space:]]*[^Z]' "/proc/$pid/status" 2>/dev/null; do
            now=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null || true)
            [ -n "$now" ] && hwm=$now
            sleep 0.1
        done
        wait "$pid" || { echo "inkfold-batch failed" >&2; exit 1; }
        echo "$hwm" >>"$WORK/rss"
        exit 0
    fi
    # The shell's road: the same programs with the same arguments as Inkfold's stages.
    [ "$procs" = 0 ] && procs=$(nproc)
    for book in "$DATA"/books/*.cbz; do
        name=$(basename "$book")
        t=$WORK/run/tmp/$name/
        mkdir -p "$t"
        7z x "$book" -y -o"$t" </dev/null >/dev/null || true
        find "$t" -type f | sort | tr '\n' '\0' >"$WORK/run/list"
        xargs -0 -P"$procs" -n1 identify -ping -format '%[w] %[h]\n' <"$WORK/run/list" >/dev/null 2>&1 || true
        # shellcheck disable=SC2016
        xargs -0 -P"$procs" -n1 sh -c 'convert "$0" -resize 100% -quality 75 "${0%.*}.webp" 2>/dev/null && rm -f "$0"' \
            <"$WORK/run/list" || true
        7z a -tzip "$WORK/run/out/$name" "$t." -r -mx0 -spd </dev/null >/dev/null
        rm -rf "$t"
    done
    exit 0
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
repeat=${REPEAT:-1}
books=${BOOKS:-8}
pages=${PAGES:-16}

if [ ! -x "$build/bin/inkfold-batch" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DINKFOLD_BUILD_GUI=OFF -DINKFOLD_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target inkfold-batch >/dev/null 2>&1

BATCH=$build/bin/inkfold-batch
DATA=$build/bench-batch-data/$books-$pages
WORK=$(mktemp -d)
export BATCH DATA WORK
trap 'rm -rf "$WORK"' EXIT INT TERM

if [ ! -f "$DATA/ready" ]; then
    echo "making $books books of $pages pages (once, kept in $DATA)..."
    rm -rf "$DATA" && mkdir -p "$DATA/pages" "$DATA/books"
    i=1
    while [ $i -le "$pages" ]; do
        w=$((1400 + (i * 37) % 401))
        printf '%s %s %03d\n' "$w" $((w * 3 / 2)) "$i"
        i=$((i + 1))
    done >"$DATA/list"
    # shellcheck disable=SC2016
    xargs -P"$(nproc)" -L1 sh -c '
        convert -size "$1x$2" -seed "$3" plasma:fractal -blur 0x2 -fill black -pointsize 90 \
            -annotate +150+300 "Page $3" -stroke black -strokewidth 6 -fill none \
            -draw "rectangle 60,60 $(($1 - 60)),$(($2 / 2 - 30))" \
            -draw "rectangle 60,$(($2 / 2 + 30)) $(($1 - 60)),$(($2 - 60))" "$0/pages/$3.jpg"' "$DATA" <"$DATA/list"
    # Every book holds every page, each under its own name: the same work per book.
    b=1
    while [ $b -le "$books" ]; do
        dir=$DATA/book$b
        mkdir -p "$dir"
        for page in "$DATA"/pages/*.jpg; do
            cp "$page" "$dir/b$b-$(basename "$page")"
        done
        printf '<?xml version="1.0"?>\n<ComicInfo><Title>Book %s</Title></ComicInfo>\n' "$b" >"$dir/ComicInfo.xml"
        7z a -tzip -mx0 -spd "$DATA/books/Book $b.cbz" "$dir/." >/dev/null
        rm -rf "$dir"
        b=$((b + 1))
    done
    touch "$DATA/ready"
fi

# Inkfold's ImageMagick runs under its own policy; the shell gets the very same environment.
MAGICK_CONFIGURE_PATH=$build/bin/magick/
MAGICK_TEMPORARY_PATH=$WORK/magick
mkdir -p "$MAGICK_TEMPORARY_PATH"
export MAGICK_CONFIGURE_PATH MAGICK_TEMPORARY_PATH

now() { date +%s.%N; }

# The best wall time of $repeat runs of: [prefix...] batch.sh --one ...
timed() {
    best=""
    n=0
    while [ "$n" -lt "$repeat" ]; do
        start=$(now)
        "$@"
        best=$(awk -v s="$start" -v e="$(now)" -v b="$best" 'BEGIN { t = e - s; if (b != "" && b < t) t = b; printf "%.2f", t }')
        n=$((n + 1))
    done
    echo "$best"
}

table() { # title, cpu prefix
    title=$1
    shift
    printf '\n%s: %s books x %s pages, nproc %s, %s\n' "$title" "$books" "$pages" "$("$@" nproc)" \
        "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
    printf '%10s %10s %8s %10s %11s %7s %9s\n' batch-1 shell-loop ratio batch-0 shell-xargs speed peakMB
    : >"$WORK/rss"
    b1=$(timed "$@" "$self" --one batch 1)
    s1=$(timed "$@" "$self" --one shell 1)
    b0=$(timed "$@" "$self" --one batch 0)
    s0=$(timed "$@" "$self" --one shell 0)
    rss=$(sort -n "$WORK/rss" | tail -1)
    awk -v b1="$b1" -v s1="$s1" -v b0="$b0" -v s0="$s0" -v rss="$rss" 'BEGIN {
        printf "%9.2fs %9.2fs %8.3f %9.2fs %10.2fs %7.3f %9.1f\n", b1, s1, b1 / s1, b0, s0, s0 / b0, rss / 1024 }'
}

table "all cores" env
table "two cores" taskset -c 0,1
