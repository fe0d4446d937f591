#!/bin/sh
# The whole road of one book, Inkfold against the same tool invocations run by a plain shell.
#
#   bench/road.sh [build-dir]        (default: build/bench, configured and built when needed)
#
# Makes two realistic 60-page books once (JPEG and PNG pages, 1600 to 2000 px wide, fractal
# noise, frames and text, so that WebP encoding does real work), then prints for each book:
#   inkfold-1    Inkfold's pipeline with ToolProcesses 1 (one ImageMagick process at a time)
#   shell-loop   7z x, identify per file, convert per file, 7z a, one after another
#   inkfold-0    Inkfold with ToolProcesses 0 (one process per core)
#   shell-xargs  the same identify and convert commands through xargs -P$(nproc)
# the ratios inkfold-1/shell-loop and shell-xargs/inkfold-0 (speed relative to the shell), and the
# peak resident memory of Inkfold's own process (its tools are separate processes). Then all of
# it again under taskset -c 0,1. REPEAT=n runs every measurement n times and keeps the best.
set -eu

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# One measured run: road.sh --one inkfold|shell <book> <processes> (called by the loop below,
# so that taskset can wrap it whole).
if [ "${1:-}" = --one ]; then
    what=$2 book=$3 procs=$4
    rm -rf "$WORK/run" && mkdir -p "$WORK/run"
    if [ "$what" = inkfold ]; then
        cp "$book" "$WORK/run/"
        "$DRIVER" "$WORK/run/$(basename "$book")" "$WORK/run/out" "$procs" 2>/dev/null >"$WORK/run/result"
        sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' "$WORK/run/result" >>"$WORK/rss"
        sed -n 's/.*self_cpu_s=\([0-9.]*\).*/\1/p' "$WORK/run/result" >>"$WORK/cpu"
        exit 0
    fi
    # The shell's road: the same programs with the same arguments as Inkfold's stages.
    [ "$procs" = 0 ] && procs=$(nproc)
    t=$WORK/run/t/
    mkdir -p "$t"
    7z x "$book" -y -o"$t" </dev/null >/dev/null || true
    find "$t" -type f | sort | tr '\n' '\0' >"$WORK/run/list"
    xargs -0 -P"$procs" -n1 identify -ping -format '%[w] %[h]\n' <"$WORK/run/list" >/dev/null 2>&1 || true
    # shellcheck disable=SC2016
    xargs -0 -P"$procs" -n1 sh -c 'convert "$0" -resize 100% -quality 75 "${0%.*}.webp" 2>/dev/null && rm -f "$0"' \
        <"$WORK/run/list" || true
    7z a -tzip "$WORK/run/out.cbz" "$t." -r -mx0 -spd </dev/null >/dev/null
    exit 0
fi

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
repeat=${REPEAT:-1}

if [ ! -x "$build/bin/inkfold-bench-road" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DINKFOLD_BUILD_GUI=OFF -DINKFOLD_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target inkfold-bench-road >/dev/null 2>&1

DRIVER=$build/bin/inkfold-bench-road
WORK=$(mktemp -d)
export DRIVER WORK
trap 'rm -rf "$WORK"' EXIT INT TERM
data=$build/bench-data

if [ ! -f "$data/jpeg-book.cbz" ] || [ ! -f "$data/png-book.cbz" ]; then
    echo "making the books (once, kept in $data)..."
    rm -rf "$data" && mkdir -p "$data/jpeg" "$data/png"
    i=1
    while [ $i -le 60 ]; do
        w=$((1600 + (i * 37) % 401))
        printf '%s %s %03d\n' "$w" $((w * 3 / 2)) "$i"
        i=$((i + 1))
    done >"$data/pages"
    # shellcheck disable=SC2016
    xargs -P"$(nproc)" -L1 sh -c '
        convert -size "$1x$2" -seed "$3" plasma:fractal -blur 0x2 -fill black -pointsize 90 \
            -annotate +150+300 "Page $3" -stroke black -strokewidth 6 -fill none \
            -draw "rectangle 60,60 $(($1 - 60)),$(($2 / 2 - 30))" \
            -draw "rectangle 60,$(($2 / 2 + 30)) $(($1 - 60)),$(($2 - 60))" "$0/jpeg/$3.jpg" &&
        convert "$0/jpeg/$3.jpg" "$0/png/$3.png"' "$data" <"$data/pages"
    for kind in jpeg png; do
        printf '<?xml version="1.0"?>\n<ComicInfo><Title>Bench</Title></ComicInfo>\n' >"$data/$kind/ComicInfo.xml"
        7z a -tzip -mx0 -spd "$data/$kind-book.cbz" "$data/$kind/." >/dev/null
    done
fi

# Inkfold's ImageMagick runs under its own policy; the shell gets the very same environment.
MAGICK_CONFIGURE_PATH=$build/bin/magick/
MAGICK_TEMPORARY_PATH=$WORK/magick
mkdir -p "$MAGICK_TEMPORARY_PATH"
export MAGICK_CONFIGURE_PATH MAGICK_TEMPORARY_PATH

now() { date +%s.%N; }

# The best wall time of $repeat runs of: [prefix...] road.sh --one ...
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

table() { # title, cpu prefix (may be empty)
    title=$1
    shift
    printf '\n%s: nproc %s, %s\n' "$title" "$("$@" nproc)" "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
    printf '%-5s %10s %10s %8s %10s %11s %7s %9s %9s\n' book inkfold-1 shell-loop ratio inkfold-0 shell-xargs speed peakMB selfCPU
    for kind in jpeg png; do
        book=$data/$kind-book.cbz
        : >"$WORK/rss"
        : >"$WORK/cpu"
        i1=$(timed "$@" "$self" --one inkfold "$book" 1)
        s1=$(timed "$@" "$self" --one shell "$book" 1)
        i0=$(timed "$@" "$self" --one inkfold "$book" 0)
        s0=$(timed "$@" "$self" --one shell "$book" 0)
        rss=$(sort -n "$WORK/rss" | tail -1)
        cpu=$(sort -n "$WORK/cpu" | tail -1)
        awk -v k="$kind" -v i1="$i1" -v s1="$s1" -v i0="$i0" -v s0="$s0" -v rss="$rss" -v cpu="$cpu" 'BEGIN {
            printf "%-5s %9.2fs %9.2fs %8.3f %9.2fs %10.2fs %7.3f %9.1f %8.2fs\n", k, i1, s1, i1 / s1, i0, s0, s0 / i0, rss / 1024, cpu }'
    done
}

table "all cores" env
table "two cores" taskset -c 0,1
