#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# system-tmp.sh snapshot|check FILE: the inkfold-* entries of the system's temporary directory
# before the tests (snapshot), and a failure naming every entry the tests added (check). Each
# test has a TMPDIR of its own, so an entry here comes from code that ignores TMPDIR. Other
# programs' files are no business of the tests; on a shared machine other runs of Inkfold or of
# its tests add entries too, so one that goes again within a minute is not counted, and the check
# runs only when INKFOLD_CHECK_SYSTEM_TMP=1 (scripts/test.sh sets it); otherwise it reports itself
# skipped (77).
set -u
mode=$1 file=$2
[ "${INKFOLD_CHECK_SYSTEM_TMP:-0}" = 1 ] || exit 77
dirs=$(printf '%s\n' "${TMPDIR:-/tmp}" /tmp | sort -u)

entries() {
    for dir in $dirs; do
        find "$dir" -mindepth 1 -maxdepth 1 -name 'inkfold-*' 2>/dev/null
    done | sort
}

case $mode in
snapshot)
    entries > "$file"
    ;;
check)
    [ -f "$file" ] || { echo "no snapshot $file" >&2; exit 1; }
    waited=0
    while :; do
        added=$(entries | comm -13 "$file" -)
        [ -z "$added" ] && exit 0
        [ "$waited" -ge 60 ] && break
        sleep 2
        waited=$((waited + 2))
    done
    echo "The tests left these in the system's temporary directory (or another run on this machine did):" >&2
    printf '%s\n' "$added" >&2
    exit 1
    ;;
*)
    echo "usage: $0 snapshot|check FILE" >&2
    exit 2
    ;;
esac
