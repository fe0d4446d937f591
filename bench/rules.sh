#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What the conversion rules (keep the smaller original, lossless WebP for line art, turning,
# colour management, padding, ComicInfo and comment) cost and bring, against the road as it
# was before them.
#
#   bench/rules.sh [base-revision]   (default: the last revision before the rules)
#
# Builds the road driver (bench/road_driver.cpp) of this tree and of the base revision (taken
# with git archive, built in build/bench-base), then carries two books through each:
#   photo     the 60-page JPEG book of bench/road.sh (1600 to 2000 px, fractal noise, text)
#   lineart   24 pages 1400 x 2100 px, half 1-bit line art, half 8-bit grey screentone (PNG)
# and prints the conversion time (ToolProcesses 1; the best of REPEAT runs each, default 3, the
# two builds taking turns), the CPU time of the driver with its tools (less moved by other work
# on the machine than the wall time) and the size of the output.
# Aims: photo time at most 1.05 of the base; lineart output at most half of the base's.
set -eu

BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"

base=${1:-ddae99b^}
repeat=${REPEAT:-3}
build=$BENCH_ROOT/build/bench
baseBuild=$BENCH_ROOT/build/bench-base
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

build_targets "$build" inkfold-bench-road
if [ ! -x "$baseBuild/bin/inkfold-bench-road" ]; then
    mkdir -p "$WORK/base-src"
    git -C "$BENCH_ROOT" archive "$base" | tar -x -C "$WORK/base-src"
    BENCH_ROOT_SAVED=$BENCH_ROOT
    BENCH_ROOT=$WORK/base-src
    build_targets "$baseBuild" inkfold-bench-road
    BENCH_ROOT=$BENCH_ROOT_SAVED
fi

data=$build/bench-data
if [ ! -f "$data/jpeg-book.cbz" ]; then
    echo "making the photo book (once, kept in $data)..."
    make_pages "$data/jpeg" 60 1600
    7z a -tzip -mx0 -spd "$data/jpeg-book.cbz" "$data/jpeg/." >/dev/null
fi
if [ ! -f "$data/lineart-book.cbz" ]; then
    echo "making the line-art book (once, kept in $data)..."
    make_lineart_pages "$data/lineart" 24
    7z a -tzip -mx0 -spd "$data/lineart-book.cbz" "$data/lineart/." >/dev/null
fi

# run <build> <book>: one conversion (the driver runs its tools under its own policy);
# prints "seconds bytes cpu", cpu being the CPU time of the driver and all its tools.
run() {
    rm -rf "$WORK/run" && mkdir -p "$WORK/run"
    cp "$2" "$WORK/run/"
    /usr/bin/time -f '%U %S' -o "$WORK/run/cpu" "$1/bin/inkfold-bench-road" "$WORK/run/$(basename "$2")" \
        "$WORK/run/out" 1 2>/dev/null >"$WORK/run/result"
    echo "$(sed -n 's/.*seconds=\([0-9.]*\).*output_bytes=\([0-9]*\).*/\1 \2/p' "$WORK/run/result")" \
        "$(awk '{ print $1 + $2 }' "$WORK/run/cpu")"
}

# compare <book>: $repeat runs of the base and of this tree, taking turns so that a change in
# the machine's load falls on both; prints for each the best time, the bytes and the least CPU
# time ("seconds bytes cpu seconds bytes cpu").
compare() {
    : >"$WORK/base" && : >"$WORK/this"
    n=0
    while [ "$n" -lt "$repeat" ]; do
        run "$baseBuild" "$1" >>"$WORK/base"
        run "$build" "$1" >>"$WORK/this"
        n=$((n + 1))
    done
    for f in "$WORK/base" "$WORK/this"; do
        printf '%s %s ' "$(sort -n "$f" | head -1 | cut -d' ' -f1,2)" "$(cut -d' ' -f3 "$f" | sort -n | head -1)"
    done
    echo
}

printf 'machine: %s\n' "$(machine env)"
printf '%-8s %10s %10s %6s %10s %10s %6s %12s %12s %6s\n' book base-time time ratio base-cpu cpu ratio \
    base-bytes bytes ratio
for kind in jpeg lineart; do
    book=$data/$kind-book.cbz
    echo "$kind $(compare "$book")" | awk '{
        printf "%-8s %9.2fs %9.2fs %6.3f %9.2fs %9.2fs %6.3f %12d %12d %6.3f\n", $1 == "jpeg" ? "photo" : $1,
            $2, $5, $5 / $2, $4, $7, $7 / $4, $3, $6, $6 / $3 }'
done
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
