# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# What the many-machines recipes share: the list of books of a library, the settings of a run,
# and a run directory of its own. Sourced by convert-parallel.sh and convert-slurm.sh.

die() {
    echo "${0##*/}: $*" >&2
    exit 2
}

# Shell quoting of one word, for a command line another shell reads.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# The output extension of a settings file (OutputExtension in [Conversion]), webp by default;
# archives Inkfold wrote beside their sources are named NAME.EXT.cbz or NAME.EXT (N).cbz.
output_extension() {
    ext=""
    if [ -n "$1" ]; then
        ext=$(sed -n 's/^[[:space:]]*OutputExtension[[:space:]]*=[[:space:]]*\.\{0,1\}\([^[:space:]]*\).*/\1/p' "$1" | head -n 1)
    fi
    printf '%s\n' "${ext:-webp}"
}

# list_books DIR EXT PREFIX: the comic books below DIR, NUL-separated, sorted, each name as PREFIX
# followed by the path below DIR. Hidden files and folders (Inkfold's working files, the runs of
# these recipes) and the archives Inkfold wrote beside their sources are left out, so a second
# run never takes its own outputs as books.
list_books() {
    (cd "$1" && find . -name '.?*' -prune -o -type f \
        \( -iname '*.cbz' -o -iname '*.cbr' -o -iname '*.cb7' -o -iname '*.cbt' -o -iname '*.pdf' \) \
        ! -iname "*.$2.cbz" ! -iname "*.$2 ([0-9]*).cbz" -printf "$3%P\\0") | LC_ALL=C sort -z
}

# write_settings BASE TMPROOT TOOLPROCESSES: the settings of a run on standard output. BASE (or
# nothing) gives every other key; the run's own keys replace those of BASE: each output beside
# its source, the temporary root on the node's local disk (when TMPROOT is empty, inkfold-task.sh
# gives each task one in the node's TMPDIR), and
# as many ImageMagick processes as the task has CPUs.
write_settings() {
    if [ -n "$1" ]; then
        grep -v -i -E '^[[:space:]]*(UseSourceDirectoryForOutput|OutDirectoryType|CustomOutDirectory|TmpDirectoryType|CustomTmpDirectory|ToolProcesses)[[:space:]]*=' "$1" || true
    fi
    echo "[Directories]"
    echo "UseSourceDirectoryForOutput=1"
    if [ -n "$2" ]; then
        echo "TmpDirectoryType=1"
        echo "CustomTmpDirectory=$2"
    fi
    echo "[Worker]"
    echo "ToolProcesses=$3"
}

# new_run RUNS: makes and names a directory of its own for one submission inside RUNS, so that
# no later submission rewrites its list of books.
new_run() {
    mkdir -p "$1" || exit 1
    mktemp -d "$1/$(date -u +%Y%m%dT%H%M%SZ)-XXXXXX"
}

# The books whose row in the tables FILE... is not Done (column 8, after the path and the sizes),
# on standard error, and their number in the variable failed.
report_failed() {
    failed=$(awk -F'\t' '$1 != "Path" && $8 != "Done"' "$@" | wc -l)
    if [ "$failed" -gt 0 ]; then
        echo "Failed books:" >&2
        awk -F'\t' '$1 != "Path" && $8 != "Done" { print "  " $1 ": " $8 }' "$@" >&2
    fi
}
