#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# A run over a library converted before: inkfold-batch converts a library of small books, then
# runs again over the same folder, which must convert nothing and write nothing.
#
#   bench/rerun.sh [build-dir]       (default: build/bench, configured and built when needed)
#
# Makes BOOKS books (default 500) of PAGES small JPEG pages (default 4) in folders of 25, once,
# then for each place of the output (one output folder; next to the sources) prints the first
# run's wall time, the second run's, and the second as a share of the first (aim: under 2 %).
# The second run is checked: every book "Already converted", none packed, and no file of the
# library or the output folder touched. REPEAT=n measures the second run n times, keeping the best.
set -eu

BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"

build=${1:-$BENCH_ROOT/build/bench}
books=${BOOKS:-500}
pages=${PAGES:-4}
repeat=${REPEAT:-3}

build_targets "$build" inkfold-batch
BATCH=$build/bin/inkfold-batch
DATA=$build/bench-rerun-data/$books-$pages
WORK=$(mktemp -d)
export BATCH WORK
trap 'rm -rf "$WORK"' EXIT INT TERM

if [ ! -f "$DATA/ready" ]; then
    echo "making $books books of $pages pages (once, kept in $DATA)..."
    rm -rf "$DATA" && mkdir -p "$DATA/pages"
    i=1
    while [ $i -le "$pages" ]; do
        convert -size 300x450 -seed "$i" plasma:fractal -blur 0x2 "$DATA/pages/$(printf %03d $i).jpg"
        i=$((i + 1))
    done
    b=1
    while [ $b -le "$books" ]; do
        series=$DATA/library/series-$(((b - 1) / 25 + 1))
        mkdir -p "$series"
        7z a -tzip -mx0 -spd "$series/Book $b.cbz" "$DATA/pages/." >/dev/null
        b=$((b + 1))
    done
    touch "$DATA/ready"
fi

magick_environment "$build"

# Size, time and inode of every file below the folders given: what a run that writes nothing keeps.
snapshot() { find "$@" -printf '%p %s %T@ %i\n' | sort; }

# run <settings> <log>: one inkfold-batch over the library copy; prints its wall time.
run() {
    start=$(now)
    "$BATCH" --settings "$1" "$WORK/library" >"$WORK/table" 2>"$2" ||
        { echo "inkfold-batch failed:" >&2; tail -20 "$2" >&2; exit 1; }
    awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f\n", e - s }'
}

measure() { # title, extra settings line
    rm -rf "$WORK/library" "$WORK/out" "$WORK/tmp"
    cp -a "$DATA/library" "$WORK/library"
    cat >"$WORK/inkfold.ini" <<INI
[Worker]
ToolProcesses=0
[Directories]
TmpDirectoryType=1
CustomTmpDirectory=$WORK/tmp
OutDirectoryType=1
CustomOutDirectory=$WORK/out
$2
INI
    first=$(run "$WORK/inkfold.ini" "$WORK/first.log")
    if [ "$(grep -c ' Packed ' "$WORK/first.log")" != "$books" ]; then
        echo "the first run did not pack every book" >&2
        exit 1
    fi
    mkdir -p "$WORK/out"
    snapshot "$WORK/library" "$WORK/out" >"$WORK/before"
    : >"$WORK/times"
    n=0
    while [ $n -lt "$repeat" ]; do
        run "$WORK/inkfold.ini" "$WORK/second.log" >>"$WORK/times"
        n=$((n + 1))
    done
    second=$(sort -n "$WORK/times" | head -1)
    snapshot "$WORK/library" "$WORK/out" >"$WORK/after"
    if ! cmp -s "$WORK/before" "$WORK/after"; then
        echo "the second run wrote something:" >&2
        diff "$WORK/before" "$WORK/after" | head >&2
        exit 1
    fi
    if [ "$(grep -c ' Already converted: ' "$WORK/second.log")" != "$books" ] ||
        [ "$(grep -c ' Packed ' "$WORK/second.log")" != 0 ]; then
        echo "the second run converted something" >&2
        exit 1
    fi
    awk -v t="$1" -v f="$first" -v s="$second" 'BEGIN { printf "%-16s %9.2fs %9.3fs %8.2f%%\n", t, f, s, 100 * s / f }'
}

printf '%s books x %s pages (300x450 JPEG), %s\n' "$books" "$pages" "$(machine env)"
printf '%-16s %10s %10s %9s\n' output first second share
measure "output folder" ""
measure "beside sources" "UseSourceDirectoryForOutput=1"
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
