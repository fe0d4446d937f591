#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every dependency; checks the layout of the C++ files (clang-format) and every shell
# script (shellcheck); builds Inkfold with warnings as errors, runs all tests and clang-tidy's
# checks over that build; builds the Debian package and tries it; then builds Inkfold again, the
# window included, with address and undefined-behaviour sanitizers, and the core once more with
# the thread sanitizer, and runs the tests under each. Every test runs with a TMPDIR of its own
# and fails when it leaves anything there (tests/run/).
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

# The quick checks first: a fault they find needs no build to be seen.
./scripts/format.sh --check
./scripts/shellcheck.sh

jobs=$(nproc)
# A machine of its own: whatever inkfold-* entry appears in /tmp during the run is the tests'.
INKFOLD_CHECK_SYSTEM_TMP=1
export INKFOLD_CHECK_SYSTEM_TMP
# A failing test fails the run: no test is run again to pass. A test found to lose a race on a
# loaded machine is mended, not retried.

cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
./scripts/tidy.sh build/ci
# The Debian package, built by dpkg-buildpackage from a clean copy of the checkout, checked by
# lintian, installed with apt-get into a fresh Debian root, run and purged.
./scripts/test-package.sh

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
