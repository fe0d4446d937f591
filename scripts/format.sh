#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Formats every C++ file of the tree with the project's .clang-format, in place.
#   scripts/format.sh           format the tree
#   scripts/format.sh --check   change nothing; list the files that would change, exit 1 if any
# The layout is clang-format 14's (Debian 12); another version may lay some lines out otherwise.
set -eu
cd "$(dirname "$0")/.."

tool=${CLANG_FORMAT:-clang-format}
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "format.sh: $tool not found (Debian: apt-get install clang-format)" >&2
    exit 2
fi
case $("$tool" --version) in
*" version 14."*) ;;
*) echo "format.sh: note: $("$tool" --version) is not clang-format 14" >&2 ;;
esac

check=0
case ${1:-} in
--check) check=1 ;;
"") ;;
*) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

if [ "$check" -eq 0 ]; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$tool" -i --style=file
    exit 0
fi
# The inner script's $0 and $f belong to the shell that xargs starts.
# shellcheck disable=SC2016
changed=$(git ls-files -z '*.cpp' '*.h' |
    xargs -0 -r sh -c 'for f; do "$0" --style=file "$f" | cmp -s "$f" - || echo "$f"; done' "$tool")
[ -z "$changed" ] && exit 0
printf '%s\n' "$changed"
exit 1
