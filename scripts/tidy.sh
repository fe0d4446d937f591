#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy with the checks of .clang-tidy over every source file of a configured build
# (its compile_commands.json; the files CMake generates are left out). Any warning fails.
#   scripts/tidy.sh [BUILD_DIR]     default: build/ci; JOBS=n runs n at once (default: nproc)
set -eu
cd "$(dirname "$0")/.."

build=${1:-build/ci}
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy.sh: $build/compile_commands.json not found: configure that build first" >&2
    exit 2
fi
runner=${RUN_CLANG_TIDY:-run-clang-tidy}
if ! command -v "$runner" >/dev/null 2>&1; then
    echo "tidy.sh: $runner not found (Debian: apt-get install clang-tidy)" >&2
    exit 2
fi
root=$(pwd)
# Generated files (moc, uic, rcc) sit in the build tree; only the tree's own folders are checked.
folders="^$root/(apps|bench|core|gui|tests)/"
"$runner" -quiet -j "${JOBS:-$(nproc)}" -p "$build" -header-filter="$folders" "$folders" >"$build/tidy.txt" 2>&1 || {
    grep -E ': (warning|error): ' "$build/tidy.txt" | sort -u
    echo "tidy.sh: clang-tidy found the above (all of its output: $build/tidy.txt)" >&2
    exit 1
}
