#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a finished build directory, installs it with apt-get as the
# README says, runs the installed inkfold-batch and removes the package again.
# Usage: scripts/test-package.sh [BUILD_DIR]   (default build/ci)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/ci}

rm -f "$build"/inkfold_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/inkfold_*.deb)
echo "test-package: built $deb"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        SUDO="sudo -n"
    else
        echo "test-package: not root: the package is built but not installed"
        exit 0
    fi
else
    SUDO=""
fi

# Several checkouts on one machine may run this at once: one install, check and removal at a time.
# shellcheck disable=SC2086
exec 9>/run/lock/inkfold-package-test.lock
flock 9
export DEBIAN_FRONTEND=noninteractive
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 "$(realpath "$deb")" >/dev/null
status=0
version=$(/usr/bin/inkfold-batch --version | head -n 1) || status=$?
for f in /usr/bin/inkfold /usr/share/inkfold/policy/policy.xml /usr/share/applications/org.inkfold.Inkfold.desktop \
         /usr/share/icons/hicolor/scalable/apps/org.inkfold.Inkfold.svg /usr/share/man/man1/inkfold-batch.1; do
    [ -f "$f" ] || { echo "test-package: $f is missing" >&2; status=1; }
done
# shellcheck disable=SC2086
$SUDO apt-get remove -y -o DPkg::Lock::Timeout=600 inkfold >/dev/null
if [ "$status" -ne 0 ] || [ "$version" != "inkfold-batch 1.0.0.0" ]; then
    echo "test-package: the installed inkfold-batch printed '$version' (status $status)" >&2
    exit 1
fi
echo "test-package: installed, ran '$version', removed"
