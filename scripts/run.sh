#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every dependency, builds Inkfold and starts it.
set -eu
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
exec ./build/dev/bin/inkfold "$@"
