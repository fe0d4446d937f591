#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The temporary disk of a library: inkfold-batch over BOOKS books (default 100) of PAGES JPEG pages
# (default 8, 1400 to 1800 px wide) with each budget of BUDGETS (MiB, default "0 64 16"; 0 is no
# bound), ToolProcesses 0. Prints per budget the wall time and the peak of the temporary root
# (du -sb, sampled every 50 ms), beside the size of the whole library.
#
#   bench/tmpdisk.sh [build-dir]     (default: build/bench, configured and built when needed)
set -eu

BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"

build=${1:-$BENCH_ROOT/build/bench}
books=${BOOKS:-100}
pages=${PAGES:-8}
budgets=${BUDGETS:-0 64 16}

build_targets "$build" inkfold-batch

BATCH=$build/bin/inkfold-batch
DATA=$build/bench-tmpdisk-data/$books-$pages
WORK=$(mktemp -d)
export BATCH DATA WORK
trap 'rm -rf "$WORK"' EXIT INT TERM

if [ ! -f "$DATA/ready" ]; then
    echo "making $books books of $pages pages (once, kept in $DATA)..."
    rm -rf "$DATA" && mkdir -p "$DATA/books"
    make_pages "$DATA/pages" "$pages" 1400
    b=1
    while [ $b -le "$books" ]; do
        7z a -tzip -mx0 -spd "$DATA/books/Book $b.cbz" "$DATA/pages/." >/dev/null
        b=$((b + 1))
    done
    touch "$DATA/ready"
fi

magick_environment "$build"

printf '%s books x %s pages, library %s MB, %s\n' "$books" "$pages" \
    "$(du -sbm "$DATA/books" | cut -f1)" "$(machine env)"
printf '%10s %10s %12s\n' budgetMiB seconds peakTmpMB
for budget in $budgets; do
    rm -rf "$WORK/run" && mkdir -p "$WORK/run/tmp"
    : >"$WORK/times"
    (
        peak=0
        while [ -d "$WORK/run" ] && [ ! -f "$WORK/run/ended" ]; do
            now=$(du -sb "$WORK/run/tmp" 2>/dev/null | cut -f1)
            [ "${now:-0}" -gt "$peak" ] && peak=$now && echo "$peak" >"$WORK/run/peak"
            sleep 0.05
        done
    ) &
    sampler=$!
    BATCH_INI_EXTRA="TmpBudgetMB=$budget" batch_run 0 "$WORK/rss" "$DATA/books"
    touch "$WORK/run/ended"
    wait "$sampler" || true
    printf '%10s %10s %12s\n' "$budget" "$(cat "$WORK/times")" \
        "$(awk '{ printf "%.1f", $1 / 1e6 }' "$WORK/run/peak" 2>/dev/null || echo 0)"
done
