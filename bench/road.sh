#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole road of one book, Inkfold against the same tool invocations run by a plain shell.
#
#   bench/road.sh [build-dir]        (default: build/bench, configured and built when needed)
#
# Makes two realistic 60-page books once (JPEG and PNG pages, 1600 to 2000 px wide, fractal
# noise, frames and text, so that WebP encoding does real work), then prints for each book:
#   inkfold-1    the core's pipeline (inkfold-bench-road) with ToolProcesses 1
#   batch-1      the whole program, inkfold-batch, with ToolProcesses 1
#   shell-loop   7z x, identify per file, convert per file, 7z a, one after another
#   inkfold-0    the core's pipeline with ToolProcesses 0 (one process per CPU it may use)
#   batch-0      inkfold-batch with ToolProcesses 0
#   shell-xargs  the same identify and convert commands through xargs -P$(nproc)
# the ratios inkfold-1/shell-loop and batch-1/shell-loop (below 1: Inkfold is faster), the speeds
# shell-xargs/inkfold-0 and shell-xargs/batch-0 (above 1: Inkfold is faster), the peak resident
# memory of Inkfold's own process (core driver and inkfold-batch; their tools are separate
# processes) and the CPU time of the core driver's own process. Then all of it again under
# taskset -c 0,1. Every tool runs at nice 0 (Inkfold's priority class "normal", 32).
# REPEAT=n runs every measurement n times and keeps the best.
set -eu

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"

# One measured run: road.sh --one core|batch|shell <book> <processes> (called by the loop below,
# so that taskset can wrap it whole).
if [ "${1:-}" = --one ]; then
    what=$2 book=$3 count=$4
    rm -rf "$WORK/run" && mkdir -p "$WORK/run"
    case $what in
    core)
        cp "$book" "$WORK/run/"
        timed "$DRIVER" "$WORK/run/$(basename "$book")" "$WORK/run/out" "$count" 2>/dev/null >"$WORK/run/result"
        sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' "$WORK/run/result" >>"$WORK/rss"
        sed -n 's/.*self_cpu_s=\([0-9.]*\).*/\1/p' "$WORK/run/result" >>"$WORK/cpu"
        ;;
    batch) batch_run "$count" "$WORK/brss" "$book" ;;
    shell) timed shell_book "$book" "$WORK/run/t" "$WORK/run/out.cbz" "$count" ;;
    esac
    exit 0
fi

build=${1:-$BENCH_ROOT/build/bench}
repeat=${REPEAT:-1}

build_targets "$build" inkfold-bench-road inkfold-batch

DRIVER=$build/bin/inkfold-bench-road
BATCH=$build/bin/inkfold-batch
WORK=$(mktemp -d)
export DRIVER BATCH WORK
trap 'rm -rf "$WORK"' EXIT INT TERM
data=$build/bench-data

if [ ! -f "$data/jpeg-book.cbz" ] || [ ! -f "$data/png-book.cbz" ]; then
    echo "making the books (once, kept in $data)..."
    rm -rf "$data"
    make_pages "$data/jpeg" 60 1600
    mkdir -p "$data/png"
    for page in "$data"/jpeg/*.jpg; do
        name=$(basename "$page" .jpg)
        printf '%s\0%s\0' "$page" "$data/png/$name.png"
    done | xargs -0 -P"$(nproc)" -n2 convert
    for kind in jpeg png; do
        printf '<?xml version="1.0"?>\n<ComicInfo><Title>Bench</Title></ComicInfo>\n' >"$data/$kind/ComicInfo.xml"
        7z a -tzip -mx0 -spd "$data/$kind-book.cbz" "$data/$kind/." >/dev/null
    done
fi

magick_environment "$build"

table() { # title, cpu prefix (env or taskset ...)
    title=$1
    shift
    printf '\n%s: %s\n' "$title" "$(machine "$@")"
    printf '%-5s %10s %9s %10s %6s %6s %10s %9s %11s %6s %6s %7s %7s %8s\n' book inkfold-1 batch-1 shell-loop \
        ratio bratio inkfold-0 batch-0 shell-xargs speed bspeed peakMB bpeakMB selfCPU
    for kind in jpeg png; do
        book=$data/$kind-book.cbz
        : >"$WORK/rss"
        : >"$WORK/brss"
        : >"$WORK/cpu"
        i1=$(best "$repeat" "$@" "$self" --one core "$book" 1)
        b1=$(best "$repeat" "$@" "$self" --one batch "$book" 1)
        s1=$(best "$repeat" "$@" "$self" --one shell "$book" 1)
        i0=$(best "$repeat" "$@" "$self" --one core "$book" 0)
        b0=$(best "$repeat" "$@" "$self" --one batch "$book" 0)
        s0=$(best "$repeat" "$@" "$self" --one shell "$book" 0)
        awk -v k="$kind" -v i1="$i1" -v b1="$b1" -v s1="$s1" -v i0="$i0" -v b0="$b0" -v s0="$s0" \
            -v rss="$(largest "$WORK/rss")" -v brss="$(largest "$WORK/brss")" -v cpu="$(largest "$WORK/cpu")" 'BEGIN {
            printf "%-5s %9.2fs %8.2fs %9.2fs %6.3f %6.3f %9.2fs %8.2fs %10.2fs %6.3f %6.3f %7.1f %7.1f %7.2fs\n",
                k, i1, b1, s1, i1 / s1, b1 / s1, i0, b0, s0, s0 / i0, s0 / b0, rss / 1024, brss / 1024, cpu }'
    done
    printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}

table "all cores" env
table "two cores" taskset -c 0,1
