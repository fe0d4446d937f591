#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs shellcheck on every shell script of the tree: the *.sh files and the files whose first line
# starts a POSIX shell or bash. Exits non-zero when shellcheck reports anything.
set -eu
cd "$(dirname "$0")/.."

if ! command -v shellcheck >/dev/null 2>&1; then
    echo "shellcheck.sh: shellcheck not found (Debian: apt-get install shellcheck)" >&2
    exit 2
fi

# The inner script's $f belongs to the shell that xargs starts.
# shellcheck disable=SC2016
git ls-files -z | xargs -0 -r sh -c '
    for f; do
        [ -f "$f" ] || continue
        case $f in
        *.sh) printf "%s\0" "$f" ;;
        *) case $(head -n 1 "$f" 2>/dev/null) in
           "#!/bin/sh"* | "#!/bin/bash"* | "#!/usr/bin/env sh"* | "#!/usr/bin/env bash"*) printf "%s\0" "$f" ;;
           esac ;;
        esac
    done' sh | xargs -0 -r shellcheck --external-sources
