#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Converts a comic library on a Slurm cluster as one job array, a chunk of books per array task,
# each archive beside its book. The library must lie on storage every node mounts at the same
# path. Run it again over a growing library: books converted before are Done at once.
#
# Usage: convert-slurm.sh [OPTION]... LIBRARY [-- SBATCH-OPTION...]
#   --books-per-task N   books per array task, one inkfold-batch each (default 50)
#   --cpus N             CPUs per task, and as many ImageMagick processes (default 1)
#   --mem SIZE           memory per task (default 300M + 150M per further CPU, from measured figures)
#   --tmp SIZE           temporary disk per task (default 400M, from measured figures)
#   --time LIMIT         time limit per task (default 02:00:00)
#   --max-running N      array tasks running at once (default 64)
#   --settings FILE      settings to start from; the output beside each book, the temporary root
#                        and ToolProcesses are the recipe's
#   --tmproot DIR        the temporary root on the nodes (default: a directory per task in TMPDIR)
#   --runs DIR           where each submission keeps its list, chunks and tables
#                        (default: LIBRARY/.inkfold-runs, which every node sees)
#   --again              convert every book again
#   --wait               wait for the array to end, then report as --report does
#   --report RUN         after the array ended: the failed books, and exit status 1 if any failed
#                        or a task wrote no table
# The options after -- go to sbatch as they are (--partition, --account, ...).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/cluster/common.sh
. "$here/common.sh"

# Every task's table in RUN/tables, the failed books on standard error; 0 when all are Done.
report() {
    tasks=$(find "$1/chunks" -type f | wc -l)
    missing=0
    for chunk in "$1"/chunks/*; do
        [ -s "$1/tables/${chunk##*/}.tsv" ] || { echo "Task ${chunk##*/} wrote no table (see $1/logs)" >&2; missing=$((missing + 1)); }
    done
    report_failed "$1"/tables/*.tsv
    echo "$tasks tasks, $failed failed books, $missing tasks without a table; tables: $1/tables" >&2
    [ "$failed" -eq 0 ] && [ "$missing" -eq 0 ]
}

per_task=50
cpus=1
mem=""
tmp=400M
limit=02:00:00
max_running=64
base=""
tmproot=""
runs=""
again=""
wait=""
while [ $# -gt 0 ]; do
    case $1 in
    --books-per-task) [ $# -ge 2 ] || die "$1 needs a value"; per_task=$2; shift 2 ;;
    --cpus) [ $# -ge 2 ] || die "$1 needs a value"; cpus=$2; shift 2 ;;
    --mem) [ $# -ge 2 ] || die "$1 needs a value"; mem=$2; shift 2 ;;
    --tmp) [ $# -ge 2 ] || die "$1 needs a value"; tmp=$2; shift 2 ;;
    --time) [ $# -ge 2 ] || die "$1 needs a value"; limit=$2; shift 2 ;;
    --max-running) [ $# -ge 2 ] || die "$1 needs a value"; max_running=$2; shift 2 ;;
    --settings) [ $# -ge 2 ] || die "$1 needs a value"; base=$2; shift 2 ;;
    --tmproot) [ $# -ge 2 ] || die "$1 needs a value"; tmproot=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] || die "$1 needs a value"; runs=$2; shift 2 ;;
    --again) again=--again; shift ;;
    --wait) wait=--wait; shift ;;
    --report) [ $# -ge 2 ] || die "$1 needs a value"; report "$2"; exit ;;
    -*) die "unknown option '$1'" ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || die "give the library folder"
[ -d "$1" ] || die "no such folder: $1"
library=$(cd "$1" && pwd)
shift
if [ $# -gt 0 ]; then
    [ "$1" = -- ] || die "only sbatch options may follow the library, after --"
    shift
fi
for n in "$per_task" "$cpus" "$max_running"; do
    case $n in '' | *[!0-9]* | 0) die "a count must be a number above 0, not '$n'" ;; esac
done
[ -z "$base" ] || [ -r "$base" ] || die "cannot read $base"
# One task of one CPU peaked at 114 MB, each further ImageMagick process adds about 100 MB
# (bench/CLUSTER.md); the rest is headroom for larger pages.
[ -n "$mem" ] || mem=$((300 + 150 * (cpus - 1)))M

run=$(new_run "${runs:-$library/.inkfold-runs}")
mkdir "$run/chunks" "$run/tables" "$run/logs"
list_books "$library" "$(output_extension "$base")" "$library/" >"$run/books"
books=$(tr -cd '\0' <"$run/books" | wc -c)
if [ "$books" -eq 0 ]; then
    echo "No comic books in $library" >&2
    exit 0
fi
# The list is this submission's own: a later one writes a run directory of its own.
split -t '\0' -l "$per_task" -d -a 6 "$run/books" "$run/chunks/"
tasks=$(((books + per_task - 1) / per_task))
write_settings "$base" "$tmproot" "$cpus" >"$run/job.ini"

echo "Run $run: $books books in $tasks tasks" >&2
status=0
sbatch --parsable $wait --job-name=inkfold --array="0-$((tasks - 1))%$max_running" \
    --cpus-per-task="$cpus" --mem="$mem" --tmp="$tmp" --time="$limit" \
    --output="$run/tables/%6a.tsv" --error="$run/logs/%6a.log" "$@" \
    "$here/inkfold-task.sh" --settings "$run/job.ini" $again --chunks "$run/chunks" >"$run/jobid" || status=$?
echo "Job $(cat "$run/jobid")" >&2
if [ -z "$wait" ]; then
    [ "$status" -eq 0 ] || exit "$status"
    echo "When it has ended: $0 --report $run" >&2
    exit 0
fi
report "$run"
