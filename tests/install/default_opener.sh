#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that Inkfold's desktop entry never becomes the default program for a comic or a PDF:
# neither alone on a fresh system nor beside a reader whose entry sorts after ours in the same
# directory. Each case copies the desktop entries of DATA_DIR (and the case's reader) into a
# system data directory of its own, indexes it as the package trigger does, and runs xdg-mime with
# an empty home and configuration, so no desktop's own choice is seen.
# Usage: default_opener.sh DATA_DIR WORK_DIR   (DATA_DIR: PREFIX/share)
set -eu

data_dir=$1
work=$2
ours=org.inkfold.Inkfold.desktop
types="application/pdf application/vnd.comicbook+zip application/vnd.comicbook-rar application/x-cb7 application/x-cbt"
failed=0

# reader: the desktop entry a reader package installs beside ours, or "none";
# expected: what xdg-mime must name, where "-" means anything but Inkfold.
for case in "none -" "org.pwmt.zathura-cb.desktop org.pwmt.zathura-cb.desktop"; do
    reader=${case% *}
    expected=${case#* }
    home=$work/home-$reader
    system=$home/system/applications
    mkdir -p "$home/config" "$home/etc" "$home/data" "$system"
    [ -f "$data_dir/applications/$ours" ] || { echo "FAIL: $data_dir/applications/$ours is missing" >&2; exit 1; }
    cp "$data_dir"/applications/*.desktop "$system/"
    if [ "$reader" != none ]; then
        {
            echo "[Desktop Entry]"
            echo "Type=Application"
            echo "Name=A comic reader"
            echo "Exec=true %f"
            echo "MimeType=$(echo "$types" | tr ' ' ';');"
        } >"$system/$reader"
    fi
    update-desktop-database "$system"
    for type in $types; do
        got=$(env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin XDG_CONFIG_HOME="$home/config" \
            XDG_CONFIG_DIRS="$home/etc" XDG_DATA_HOME="$home/data" XDG_DATA_DIRS="$home/system" \
            xdg-mime query default "$type")
        if [ "$got" = "$ours" ] || { [ "$expected" != - ] && [ "$got" != "$expected" ]; }; then
            echo "FAIL: with reader $reader, the default for $type is '$got' (expected ${expected})" >&2
            failed=1
        fi
    done
done
exit "$failed"
