#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Converts a comic library on several machines with GNU parallel over SSH, each archive beside
# its book. Run it again over a growing library: books converted before are left alone.
#
# Usage: convert-parallel.sh --sshlogin LOGINS [OPTION]... LIBRARY
#   -S, --sshlogin LOGINS   the machines, as parallel takes them: 8/node1,8/node2 runs eight tasks
#                           at once on each (':' is this machine)
#   --copy                  no shared storage: each task's books go to the node and their archives
#                           come back (rsync on both ends); a book whose archive did not come back
#                           makes the exit status 1
#   --workdir DIR           with --copy, where on the nodes the books are put (default: a
#                           directory of its own per task under ~/.parallel/tmp)
#   --books-per-task N      books per inkfold-batch (default 20)
#   --tool-processes N      ImageMagick processes per task (default 1: parallel runs the tasks side
#                           by side; give N with 1/node to run one task at a time on N cores)
#   --settings FILE         settings to start from; the output beside each book, the temporary
#                           root and ToolProcesses are the recipe's
#   --tmp DIR               the temporary root on each node (default: the node's TMPDIR or /tmp)
#   --runs DIR              where each run keeps its list and tables (default: LIBRARY/.inkfold-runs)
#   --again                 convert every book again
# The ssh command is parallel's (--ssh, PARALLEL_SSH). Exit status: 0 when every book is Done,
# 1 when any failed or its archive was lost, 2 for a usage error.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/cluster/common.sh
. "$here/common.sh"

logins=""
copy=0
workdir=...
per_task=20
tool_processes=1
base=""
tmproot=""
runs=""
again=""
while [ $# -gt 0 ]; do
    case $1 in
    -S | --sshlogin) [ $# -ge 2 ] || die "$1 needs a value"; logins=$2; shift 2 ;;
    --copy) copy=1; shift ;;
    --workdir) [ $# -ge 2 ] || die "$1 needs a value"; workdir=$2; shift 2 ;;
    --books-per-task) [ $# -ge 2 ] || die "$1 needs a value"; per_task=$2; shift 2 ;;
    --tool-processes) [ $# -ge 2 ] || die "$1 needs a value"; tool_processes=$2; shift 2 ;;
    --settings) [ $# -ge 2 ] || die "$1 needs a value"; base=$2; shift 2 ;;
    --tmp) [ $# -ge 2 ] || die "$1 needs a value"; tmproot=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] || die "$1 needs a value"; runs=$2; shift 2 ;;
    --again) again=--again; shift ;;
    --) shift; break ;;
    -*) die "unknown option '$1'" ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || die "give one library folder (and --sshlogin)"
[ -n "$logins" ] || die "--sshlogin is needed"
[ -d "$1" ] || die "no such folder: $1"
case $per_task in '' | *[!0-9]* | 0) die "--books-per-task needs a number above 0" ;; esac
case $tool_processes in '' | *[!0-9]*) die "--tool-processes needs a number" ;; esac
[ -z "$base" ] || [ -r "$base" ] || die "cannot read $base"
library=$(cd "$1" && pwd)
run=$(new_run "${runs:-$library/.inkfold-runs}")
ext=$(output_extension "$base")
settings=$(write_settings "$base" "$tmproot" "$tool_processes")
echo "Run $run" >&2

# The task runs through sh -c on the node, so nodes need nothing of these scripts.
task="sh -c $(quote "$(cat "$here/inkfold-task.sh")") inkfold-task --settings-text $(quote "$settings") $again --"
table=$run/table.tsv

if [ "$copy" -eq 0 ]; then
    list_books "$library" "$ext" "$library/" >"$run/books"
    parallel --null --max-args "$per_task" --sshlogin "$logins" --joblog "$run/joblog" \
        "$task {}" <"$run/books" >"$table" 2>"$run/log" || true
    report_failed "$table"
    echo "$(tr -cd '\0' <"$run/books" | wc -c) books; table: $table, log: $run/log" >&2
    [ "$failed" -eq 0 ] || exit 1
    # Every task ran and wrote its rows (a task that never ran left none).
    [ "$(awk -F'\t' '$1 != "Path"' "$table" | wc -l)" -eq "$(tr -cd '\0' <"$run/books" | wc -c)" ] ||
        { echo "Some tasks wrote no table; see $run/log and $run/joblog" >&2; exit 1; }
    exit 0
fi

# Without shared storage: the books go with paths relative to the library, so that each lands
# and its archive comes back in the same place. A book whose archive is here and newer than it
# stays here (inkfold-batch on the node could not see the archive); --again sends all.
cd "$library"
list_books . "$ext" "" >"$run/all"
: >"$run/books"
: >"$run/before"
sent=0
kept=0
while IFS= read -r -d '' book; do
    out=${book%.*}.$ext.cbz
    if [ -z "$again" ] && [ -f "$out" ] && [ "$out" -nt "$book" ]; then
        echo "Already converted: $out" >>"$run/log"
        kept=$((kept + 1))
        continue
    fi
    printf '%s\0' "$book" >>"$run/books"
    # What stood at the archive's name before, to tell a new archive from an old one.
    printf '%s\0' "$(stat -c '%s %Y' -- "$out" 2>/dev/null || echo none)" >>"$run/before"
    sent=$((sent + 1))
done <"$run/all"
echo "$sent books to convert, $kept converted before" >&2

if [ "$sent" -gt 0 ]; then
    # rsync 3.2.4 and later no longer split remote names at spaces, which parallel's --return
    # still quotes for: without the old way, every name with a space would not come back.
    RSYNC_OLD_ARGS=1 parallel --null -X --max-args "$per_task" --sshlogin "$logins" --joblog "$run/joblog" \
        --workdir "$workdir" --rsync-opts=-rlDRt --transferfile {} --return "{.}.$ext.cbz" --cleanup \
        "$task {}" <"$run/books" >"$table" 2>>"$run/log" || true
fi
[ -f "$table" ] || : >"$table"
report_failed "$table"

# parallel's exit status does not tell a return that failed: look at every archive. A book's
# path is found in the table written the way the table writes names.
escape='BEGIN { p = ENVIRON["P"]; gsub(/\\/, "\\\\\\\\", p); gsub(/\t/, "\\t", p); gsub(/\n/, "\\n", p); gsub(/\r/, "\\r", p) } '
lost=0
exec 3<"$run/before"
while IFS= read -r -d '' book; do
    IFS= read -r -d '' before <&3
    out=${book%.*}.$ext.cbz
    now=$(stat -c '%s %Y' -- "$out" 2>/dev/null || echo none)
    if [ ! -f "$out" ] || [ "$now" = "$before" ]; then
        case $(P=$book awk -F'\t' "$escape"'$1 == p { print $8 }' "$table") in
        Done) echo "Lost: $book: its archive did not come back" >&2; lost=$((lost + 1)) ;;
        "") echo "Lost: $book: no task reported it" >&2; lost=$((lost + 1)) ;;
        esac
    fi
done <"$run/books"
exec 3<&-
echo "table: $table, log: $run/log" >&2
[ "$failed" -eq 0 ] && [ "$lost" -eq 0 ]
