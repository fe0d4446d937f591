#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test program with a temporary directory of its own (TMPDIR, and TEMP and TMP for tools
# that read those) and fails the test when anything is left in it afterwards.
set -u
base=${TMPDIR:-/tmp}
root=$(mktemp -d "$base/ctest-XXXXXX") || exit 1
own=$root/tmp
# Others may pass through to a directory a test opens for them (a test that runs a program as
# another user), but may not list what the test keeps here.
chmod 711 "$root" && mkdir -m 711 "$own" || exit 1
TMPDIR=$own TEMP=$own TMP=$own
export TMPDIR TEMP TMP
# Without a session, Qt makes its runtime directory in TMPDIR and keeps it; that one is the
# session's, not the test's.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$root/runtime" || exit 1
    XDG_RUNTIME_DIR=$root/runtime
    export XDG_RUNTIME_DIR
fi

"$@"
status=$?

if [ -n "$(ls -A "$own")" ]; then
    echo "The test left these in its TMPDIR:" >&2
    find "$own" -mindepth 1 | sed "s|^$own|\$TMPDIR|" >&2
    [ "$status" -eq 0 ] && status=1
fi
# Tests take rights away now and then; give them back so that everything goes.
chmod -R u+rwx "$root" 2>/dev/null
rm -rf "$root"
exit "$status"
