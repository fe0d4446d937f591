#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program on many books at once: inkfold-batch on a folder against the plain tool
# loop over the same books. (bench/road.sh measures one book at a time, core and inkfold-batch.)
#
#   bench/batch.sh [build-dir]       (default: build/bench, configured and built when needed)
#
# Makes BOOKS books (default 20) of PAGES pages (default 16; JPEG pages 1400 to 1800 px wide,
# fractal noise, frames and text, so that WebP encoding does real work) once, then prints:
#   batch-1      inkfold-batch on the folder, ToolProcesses 1 (one ImageMagick process at a time)
#   shell-loop   per book: 7z x, identify per file, convert per file, 7z a, one after another
#   batch-0      inkfold-batch with ToolProcesses 0 (one process per CPU it may use)
#   shell-xargs  the same identify and convert commands through xargs -P$(nproc), book after book
#   shell-all    every book unpacked first, then one identify and one convert xargs -P$(nproc) over
#                every page of every book, then every book packed: no idle core between books
# the ratios batch-1/shell-loop, shell-xargs/batch-0 (speed relative to the shell) and
# batch-0/shell-all (aim: at most 1.1), and the peak
# resident memory of inkfold-batch's own process (its tools are separate processes). Then all of
# it again under taskset -c 0,1. REPEAT=n runs every measurement n times and keeps the best;
# ONE_AT_A_TIME=0 leaves out the two one-process columns (they take longest).
set -eu

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"

# The shell's road over every book of the folder, one book after the other.
shell_books() {
    for book in "$DATA"/books/*.cbz; do
        name=$(basename "$book")
        shell_book "$book" "$WORK/run/tmp/$name" "$WORK/run/out/$name" "$1"
        rm -rf "$WORK/run/tmp/$name"
    done
}

# The shell at its best over the whole folder: all unpacked, one xargs over all pages, all packed.
shell_all() {
    for book in "$DATA"/books/*.cbz; do
        7z x "$book" -y -o"$WORK/run/tmp/$(basename "$book")/" </dev/null >/dev/null || true
    done
    find "$WORK/run/tmp/" -type f | sort | tr '\n' '\0' >"$WORK/list"
    xargs -0 -P"$(nproc)" -n1 identify -ping -format '%[w] %[h]\n' <"$WORK/list" >/dev/null 2>&1 || true
    # shellcheck disable=SC2016
    xargs -0 -P"$(nproc)" -n1 sh -c 'convert "$0" -resize 100% -quality 75 "${0%.*}.webp" 2>/dev/null && rm -f "$0"' \
        <"$WORK/list" || true
    for dir in "$WORK"/run/tmp/*; do
        7z a -tzip "$WORK/run/out/$(basename "$dir")" "$dir/." -r -mx0 -spd </dev/null >/dev/null
    done
}

# One measured run: batch.sh --one batch|shell|all <processes> (called by the loop below, so that
# taskset can wrap it whole).
if [ "${1:-}" = --one ]; then
    rm -rf "$WORK/run" && mkdir -p "$WORK/run/tmp" "$WORK/run/out"
    if [ "$2" = batch ]; then
        batch_run "$3" "$WORK/rss" "$DATA/books"
    elif [ "$2" = all ]; then
        timed shell_all
    else
        timed shell_books "$3"
    fi
    exit 0
fi

build=${1:-$BENCH_ROOT/build/bench}
repeat=${REPEAT:-1}
books=${BOOKS:-20}
pages=${PAGES:-16}

build_targets "$build" inkfold-batch

BATCH=$build/bin/inkfold-batch
DATA=$build/bench-batch-data/$books-$pages
WORK=$(mktemp -d)
export BATCH DATA WORK
trap 'rm -rf "$WORK"' EXIT INT TERM

if [ ! -f "$DATA/ready" ]; then
    echo "making $books books of $pages pages (once, kept in $DATA)..."
    rm -rf "$DATA" && mkdir -p "$DATA/books"
    make_pages "$DATA/pages" "$pages" 1400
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

magick_environment "$build"

table() { # title, cpu prefix (env or taskset ...)
    title=$1
    shift
    printf '\n%s: %s books x %s pages, %s\n' "$title" "$books" "$pages" "$(machine "$@")"
    printf '%10s %10s %8s %10s %11s %7s %10s %7s %9s\n' batch-1 shell-loop ratio batch-0 shell-xargs speed \
        shell-all aratio peakMB
    : >"$WORK/rss"
    b1=0 s1=0
    if [ "${ONE_AT_A_TIME:-1}" != 0 ]; then
        b1=$(best "$repeat" "$@" "$self" --one batch 1)
        s1=$(best "$repeat" "$@" "$self" --one shell 1)
    fi
    b0=$(best "$repeat" "$@" "$self" --one batch 0)
    s0=$(best "$repeat" "$@" "$self" --one shell 0)
    sa=$(best "$repeat" "$@" "$self" --one all 0)
    awk -v b1="$b1" -v s1="$s1" -v b0="$b0" -v s0="$s0" -v sa="$sa" -v rss="$(largest "$WORK/rss")" 'BEGIN {
        printf "%9.2fs %9.2fs %8.3f %9.2fs %10.2fs %7.3f %9.2fs %7.3f %9.1f\n", b1, s1, (s1 > 0 ? b1 / s1 : 0), b0, s0, s0 / b0,
            sa, b0 / sa, rss / 1024 }'
    printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}

table "all cores" env
table "two cores" taskset -c 0,1
