#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package the Debian way, from a clean copy of the checkout's files
# (dpkg-buildpackage -us -uc -b), and fails when lintian --pedantic reports any tag that debian/
# does not override with its reason. Then, as root, installs it with apt-get into a fresh minimal
# Debian root made by debootstrap (this machine itself when no root can be made: no network),
# checks that Inkfold is never the default opener, runs the installed programs, purges the package
# and checks that nothing of it is left under /usr.
# Usage: scripts/test-package.sh [WORK_DIR]   (default build/deb; emptied first)
set -eu
cd "$(dirname "$0")/.."
work=${1:-build/deb}
mkdir -p "$work"
work=$(realpath "$work")
version=$(sed -n '1s/^inkfold (\([^)]*\)).*/\1/p' debian/changelog)
mirror=http://deb.debian.org/debian
suite=bookworm

say() { echo "test-package: [$(date +%T)] $*"; }
fail() {
    echo "test-package: FAIL: $*" >&2
    exit 1
}

root=$work/root
release_root() {
    if [ -d "$root/proc" ] && mountpoint -q "$root/proc"; then
        umount "$root/proc" || return 1
    fi
    rm -rf --one-file-system "$root"
}
trap 'release_root' EXIT
trap 'exit 1' HUP INT TERM
release_root
rm -rf "${work:?}/src" "$work"/inkfold_* "$work"/inkfold-dbgsym_* "$work"/*.log

# The files git knows (changed ones as they are now, new ones not ignored), nothing of a build.
src=$work/src/inkfold-$version
mkdir -p "$src"
# shellcheck disable=SC2016 # the inner shell expands $f
git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f do [ ! -e "$f" ] || printf "%s\0" "$f"; done' sh |
    xargs -0 cp --parents -t "$src"
[ -f "$src/debian/rules" ] || fail "the clean copy has no debian/rules"

say "dpkg-buildpackage -us -uc -b in $src"
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1); then
    tail -n 40 "$work/build.log" >&2
    fail "dpkg-buildpackage failed (log: $work/build.log)"
fi
deb=$work/src/inkfold_${version}_$(dpkg --print-architecture).deb
changes=$work/src/inkfold_${version}_$(dpkg --print-architecture).changes
[ -f "$deb" ] || fail "no $deb"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends|Recommends|Homepage):'

# Every tag fails: an info or pedantic one is welcome only as an override with its reason.
if ! lintian --allow-root --pedantic --display-info --fail-on error,warning,info,pedantic "$changes" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian found the tags above"
fi
cat "$work/lintian.log"
say "lintian --pedantic: no tag but those debian/ overrides with their reason"

if [ "$(id -u)" -ne 0 ]; then
    say "not root: the package is built and checked, not installed"
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive

# A fresh minimal root, or this machine when debootstrap cannot make one.
in_root() { "$@"; }
on_machine=1
say "debootstrap --variant=minbase $suite"
if command -v debootstrap >/dev/null 2>&1 &&
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 &&
    mount -t proc proc "$root/proc" &&
    chroot "$root" apt-get update -q >>"$work/debootstrap.log" 2>&1; then
    on_machine=0
    in_root() { chroot "$root" "$@"; }
    # A desktop system indexes desktop entries (desktop-file-utils) and has xdg-mime (xdg-utils).
    chroot "$root" apt-get install -y -q --no-install-recommends xdg-utils desktop-file-utils \
        >>"$work/debootstrap.log" 2>&1 || fail "the fresh root could not install xdg-utils"
    say "a fresh root in $root"
else
    tail -n 5 "$work/debootstrap.log" >&2 || true
    release_root
    say "no fresh root could be made: installing on this machine"
    # Several checkouts on one machine may run this at once: one install, check and purge at a time.
    exec 9>/run/lock/inkfold-package-test.lock
    flock 9
fi

# What the checks inside need: the package, the default-opener check and two books. `sys` is
# the system's root as seen from here, `inside` a directory of the checks as seen in it.
if [ "$on_machine" -eq 0 ]; then
    sys=$root
    inside=/tmp/inkfold-package-check
else
    sys=
    inside=$work/check
fi
host_inside=$sys$inside
inside_path=$inside
rm -rf "$host_inside"
mkdir -p "$host_inside/books" "$host_inside/home"
mkdir -m 700 "$host_inside/runtime"
cp "$deb" "$host_inside/inkfold.deb"
cp tests/install/default_opener.sh "$host_inside/"
cp "tests/fixtures/real/Captain Science #001.cbz" "$host_inside/books/Book.cbz"
cp tests/fixtures/real/one-page.pdf "$host_inside/books/Leaflet.pdf"

apt_get() { in_root apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >>"$work/apt.log" 2>&1; }
usr_files() { in_root find /usr -path /usr/lib/python3 -prune -o ! -type d -print | sort; }

# Installed once and purged, so that its dependencies stay: then /usr before and after the
# package's own install and purge must be the same.
apt_get install --no-install-recommends "$inside_path/inkfold.deb" || fail "apt-get install failed: $(tail -n 20 "$work/apt.log")"
apt_get purge inkfold || fail "apt-get purge failed"
before=$(usr_files)
apt_get install --no-install-recommends "$inside_path/inkfold.deb" || fail "apt-get install failed"
installed=$(in_root dpkg-query -L inkfold)
say "installed with apt-get"

status=0
check() {
    echo "test-package: FAIL: $*" >&2
    status=1
}

# The command line: program, arguments, exit status, the first line of standard output ("" for
# none), the start of standard error.
run() {
    in_root env -i HOME="$inside_path/home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
        XDG_RUNTIME_DIR="$inside_path/runtime" "$@"
}
while IFS='|' read -r program args code first err; do
    # shellcheck disable=SC2086
    run "$program" $args >"$work/out" 2>"$work/err" && got=0 || got=$?
    [ "$got" -eq "$code" ] || check "$program $args exited $got, not $code: $(cat "$work/err")"
    [ "$(head -n 1 "$work/out")" = "$first" ] || check "$program $args printed '$(head -n 1 "$work/out")'"
    case $(head -n 1 "$work/err") in "$err"*) ;; *) check "$program $args said '$(head -n 1 "$work/err")'" ;; esac
    if [ "$args" = --version ]; then
        grep -qx 'License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.' "$work/out" ||
            check "$program --version names no licence"
    fi
done <<CASES
/usr/bin/inkfold-batch|--version|0|inkfold-batch $version|
/usr/bin/inkfold|--version|0|inkfold $version|
/usr/bin/inkfold-batch|--frobnicate book.cbz|2||inkfold-batch: unknown option '--frobnicate'
/usr/bin/inkfold-batch||2||inkfold-batch: no file or folder given
/usr/bin/inkfold|--frobnicate|2||inkfold: unknown option '--frobnicate'
CASES

# A conversion as the README shows it: both books Done in ~/Inkfold.
if run /usr/bin/inkfold-batch "$inside_path/books/Book.cbz" "$inside_path/books/Leaflet.pdf" >"$work/table" 2>"$work/err"; then
    if [ ! -f "$host_inside/home/Inkfold/Book.cbz" ] || [ ! -f "$host_inside/home/Inkfold/Leaflet.cbz" ]; then
        check "the conversion wrote $(ls "$host_inside/home/Inkfold" 2>&1)"
    fi
else
    check "inkfold-batch could not convert: $(tail -n 5 "$work/err")"
fi
in_root sh "$inside_path/default_opener.sh" /usr/share "$inside_path/opener" || check "Inkfold became a default opener"
for page in inkfold inkfold-batch; do
    [ -f "$sys/usr/share/man/man1/$page.1.gz" ] || check "no compressed manual page $page.1.gz"
done

apt_get purge inkfold || check "apt-get purge failed"
after=$(usr_files)
# Only a root of our own stays still: on this machine other work may install packages meanwhile.
[ "$on_machine" -eq 1 ] || [ "$before" = "$after" ] || check "the purge left /usr changed: $(printf '%s\n' "$before" "$after" | sort | uniq -u)"
left=$(in_root find /usr /etc -iname '*inkfold*' 2>/dev/null)
[ -z "$left" ] || check "left after the purge: $left"
for f in $installed; do
    [ -d "$sys$f" ] || [ ! -e "$sys$f" ] || check "left after the purge: $f"
done
rm -rf "$host_inside"
[ "$status" -eq 0 ] || exit 1
where="a fresh $suite root"
[ "$on_machine" -eq 0 ] || where="this machine"
say "built, lintian clean, installed into $where, ran, never the default opener, purged"
