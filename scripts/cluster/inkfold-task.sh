#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# One task of the many-machines recipes, run on a node: converts a chunk of books with one
# inkfold-batch and prints its table with the path of each book in front, so that the failed
# books of a whole run are found in the tables alone (no job runner's accounting needed):
#   awk -F'\t' '$1 != "Path" && $8 != "Done" { print $1 }' RUN/*.tsv RUN/tables/*.tsv
# Only a POSIX shell and the GNU tools of every Debian system are needed besides Inkfold.
#
# Usage: inkfold-task.sh (--settings FILE | --settings-text TEXT) [--again] [--chunks DIR] [--] [BOOK]...
# With no BOOK, the names are read NUL-separated from standard input, or in a Slurm array task
# with --chunks from DIR/NNNNNN, NNNNNN being the task's index (SLURM_ARRAY_TASK_ID).
# Inkfold installed under a prefix in the home directory (cmake --install build --prefix
# ~/.local) is found: ~/.local/bin goes on PATH first.
set -u

settings=""
text=""
chunks=""
again=""
while [ $# -gt 0 ]; do
    case $1 in
    --settings) settings=$2; shift 2 ;;
    --settings-text) text=$2; shift 2 ;;
    --again) again=--again; shift ;;
    --chunks) chunks=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done

PATH=$HOME/.local/bin:$PATH
export PATH
work=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-task-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT HUP
# The settings go into a copy of the task's own; without a temporary root of their own, the
# task's directory on the node's local disk is the root.
if [ -n "$text" ]; then
    printf '%s\n' "$text" >"$work/settings.ini"
else
    cat -- "$settings" >"$work/settings.ini" || exit 2
fi
settings=$work/settings.ini
if ! grep -q -i '^[[:space:]]*TmpDirectoryType[[:space:]]*=' "$settings"; then
    mkdir "$work/tmp" || exit 1
    printf '[Directories]\nTmpDirectoryType=1\nCustomTmpDirectory=%s\n' "$work/tmp" >>"$settings"
fi

if [ $# -gt 0 ]; then
    printf '%s\0' "$@" >"$work/books"
elif [ -n "$chunks" ]; then
    chunk=$chunks/$(printf '%06d' "${SLURM_ARRAY_TASK_ID:?not in a Slurm array task}")
    cat -- "$chunk" >"$work/books" || exit 1
else
    cat >"$work/books"
fi

status=0
inkfold-batch --settings "$settings" $again --null - <"$work/books" >"$work/table" || status=$?

# The table's names are the books' file names; the path goes in front, written the way the table
# writes names (\\ \t \n \r), so each row stays one line. inkfold-batch gives one row per name in
# the order read; should the counts differ (two names of one file), the paths are left out.
sed -z 's/\\/\\\\/g; s/\t/\\t/g; s/\n/\\n/g; s/\r/\\r/g' "$work/books" | tr '\0' '\n' >"$work/paths"
rows=$(($(wc -l <"$work/table") - 1))
if [ "$rows" -eq "$(wc -l <"$work/paths")" ]; then
    awk -F'\t' -v OFS='\t' 'NR == FNR { path[FNR] = $0; next }
        FNR == 1 { print "Path", $0; next } { print path[FNR - 1], $0 }' "$work/paths" "$work/table"
else
    echo "inkfold-task: $rows rows for $(wc -l <"$work/paths") books; the Path column is left empty" >&2
    awk -F'\t' -v OFS='\t' 'FNR == 1 { print "Path", $0; next } { print "", $0 }' "$work/table"
fi
exit "$status"
