#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What one task of the many-machines recipes (scripts/cluster/inkfold-task.sh) needs, for the
# memory and temporary disk the recipes ask for: a chunk of BOOKS books (default 10) of PAGES
# JPEG pages (default 12, 1800 to 2200 px wide, the size of a scanned comic page) per value of
# CPUS (ToolProcesses, default "1 4"). Prints per value the wall time, GNU time's peak RSS of a
# single process (the largest of inkfold-batch and its tools), the peak of the summed RSS of the
# task's whole process tree (what a memory limit counts; sampled every 50 ms) and the peak of
# the task's temporary root (du -sb, sampled every 50 ms). Figures go into bench/CLUSTER.md.
#
#   bench/cluster-task.sh [build-dir]     (default: build/bench, configured and built when needed)
set -eu

BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"

build=${1:-$BENCH_ROOT/build/bench}
books=${BOOKS:-10}
pages=${PAGES:-12}
cpus_list=${CPUS:-1 4}

build_targets "$build" inkfold-batch

DATA=$build/bench-cluster-data/$books-$pages
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM

if [ ! -f "$DATA/ready" ]; then
    echo "making $books books of $pages pages (once, kept in $DATA)..."
    rm -rf "$DATA" && mkdir -p "$DATA/books"
    make_pages "$DATA/pages" "$pages" 1800
    b=1
    while [ $b -le "$books" ]; do
        7z a -tzip -mx0 -spd "$DATA/books/Book $b.cbz" "$DATA/pages/." >/dev/null
        b=$((b + 1))
    done
    touch "$DATA/ready"
fi

# The summed RSS (kB) of the process tree below $1.
tree_rss() {
    ps -e -o pid=,ppid=,rss= | awk -v top="$1" '
        { parent[$1] = $2; rss[$1] = $3 }
        END {
            for (p in parent) {
                q = p
                while (q != "" && q != top && q != 0 && q != 1) q = parent[q]
                if (q == top) sum += rss[p]
            }
            print sum + 0
        }'
}

printf '%s books x %s pages, chunk %s MB, %s\n' "$books" "$pages" \
    "$(du -sbm "$DATA/books" | cut -f1)" "$(machine env)"
printf '%6s %9s %14s %12s %11s\n' cpus seconds maxRssOneMB treeRssMB peakTmpMB
for cpus in $cpus_list; do
    rm -rf "$WORK/run" && mkdir -p "$WORK/run/tmp" "$WORK/run/books"
    cp "$DATA"/books/*.cbz "$WORK/run/books/"
    printf '[Directories]\nUseSourceDirectoryForOutput=1\nTmpDirectoryType=1\nCustomTmpDirectory=%s\n[Worker]\nToolProcesses=%s\n' \
        "$WORK/run/tmp" "$cpus" >"$WORK/run/job.ini"
    start=$(now)
    find "$WORK/run/books" -name '*.cbz' -print0 |
        PATH=$build/bin:$PATH /usr/bin/time -v -o "$WORK/run/time" \
            sh "$BENCH_ROOT/scripts/cluster/inkfold-task.sh" --settings "$WORK/run/job.ini" \
            >"$WORK/run/table" 2>"$WORK/run/log" &
    task=$!
    tmp_peak=0
    rss_peak=0
    while kill -0 "$task" 2>/dev/null; do
        now_tmp=$(du -sb "$WORK/run/tmp" 2>/dev/null | cut -f1)
        [ "${now_tmp:-0}" -gt "$tmp_peak" ] && tmp_peak=$now_tmp
        now_rss=$(tree_rss "$task")
        [ "$now_rss" -gt "$rss_peak" ] && rss_peak=$now_rss
        sleep 0.05
    done
    wait "$task" || { echo "the task failed:" >&2; tail "$WORK/run/log" >&2; exit 1; }
    seconds=$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')
    one=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/run/time")
    printf '%6s %9.2f %14s %12s %11s\n' "$cpus" "$seconds" $((one / 1024)) $((rss_peak / 1024)) \
        $((tmp_peak / 1048576))
done
