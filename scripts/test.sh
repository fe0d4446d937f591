#!/bin/sh
# Installs every dependency, builds Inkfold with warnings as errors and runs all tests; builds the
# Debian package and tries it; then builds the core again with address and undefined-behaviour
# sanitizers and runs its tests.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
# The Debian package from the same build: built, installed with apt-get, run, removed.
./scripts/test-package.sh build/ci

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset asan -j "$jobs"
