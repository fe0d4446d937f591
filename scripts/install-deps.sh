#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Inkfold needs to build, run and test, from Debian's packages.
# Packages already installed are skipped, so a second run does nothing.
set -eu

packages="build-essential cmake pkg-config git
qt6-base-dev libgl-dev libsimpleini-dev libcanberra-dev
libgtest-dev libgmock-dev googletest libbenchmark-dev
7zip p7zip-full libarchive-tools imagemagick ghostscript
xvfb x11-apps xauth time procps file strace fusefat fuse dosfstools
dbus-daemon dbus-bin
python3 xz-utils bzip2 zstd
desktop-file-utils appstream appstream-util mandoc xdg-utils parallel libqt6svg6
poppler-utils mupdf-tools img2pdf
openssh-server openssh-client rsync slurm-wlm munge
icc-profiles-free libvips-dev libwebp-dev webp
debhelper dpkg-dev lintian debootstrap
shellcheck clang-format clang-tidy"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    echo "install-deps: everything is installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        SUDO=sudo
    else
        echo "install-deps: missing packages:$missing; run this script as root" >&2
        exit 1
    fi
else
    SUDO=""
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing
