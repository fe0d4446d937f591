#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary prefix, checks the desktop files, and runs the installed
# inkfold-batch as an ordinary user with no settings and a read-only prefix: it must convert
# into ~/Inkfold, leave the prefix as it was and keep no file anywhere else.
# Usage: install_test.sh BUILD_DIR FIXTURES_DIR
set -eu

build=$1
fixtures=$2

root=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-install-XXXXXX")
cleanup() {
    chmod -R u+w "$root" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$root/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/inkfold bin/inkfold-batch share/inkfold/policy/policy.xml \
         share/applications/org.inkfold.Inkfold.desktop \
         share/icons/hicolor/scalable/apps/org.inkfold.Inkfold.svg \
         share/metainfo/org.inkfold.Inkfold.metainfo.xml \
         share/man/man1/inkfold.1 share/man/man1/inkfold-batch.1 share/doc/inkfold/README.md; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
desktop-file-validate "$prefix/share/applications/org.inkfold.Inkfold.desktop"
metainfo=$prefix/share/metainfo/org.inkfold.Inkfold.metainfo.xml
appstreamcli validate --pedantic --no-net "$metainfo" >/dev/null ||
    fail "$(appstreamcli validate --pedantic --no-net "$metainfo")"
appstream-util validate --nonet "$metainfo" >/dev/null || fail "$(appstream-util validate --nonet "$metainfo")"
# The pages name the places of the prefix the build was configured for.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
for page in inkfold inkfold-batch; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$prefix/share/man/man1/$page.1" 2>&1)
    [ -z "$warnings" ] || fail "$page.1: $warnings"
    warnings=$(mandoc -Tlint "$prefix/share/man/man1/$page.1" 2>&1) || true
    [ -z "$warnings" ] || fail "$page.1: $warnings"
    grep -q "^\.I $configured/share/inkfold/policy/policy.xml\$" "$prefix/share/man/man1/$page.1" ||
        fail "$page.1 does not name $configured/share/inkfold/policy/policy.xml"
done
sh "$(dirname "$0")/default_opener.sh" "$prefix/share" "$root/opener" || fail "Inkfold became a default opener"

# The user: nobody when we may switch to it, else ourselves (the prefix is read-only all the same).
home=$root/home
books=$root/books
mkdir -p "$home" "$books"
cp "$fixtures/Captain Science #001.cbz" "$books/Book.cbz"
cp "$fixtures/one-page.pdf" "$books/Leaflet.pdf"
chmod 755 "$root" "$books"
chmod 644 "$books"/*
as_user=""
user_name=$(id -un)
if [ "$(id -u)" -eq 0 ] && setpriv --reuid=nobody --regid=nogroup --clear-groups test -r "$books/Book.cbz" 2>/dev/null; then
    chown nobody:nogroup "$home"
    as_user="setpriv --reuid=nobody --regid=nogroup --clear-groups"
    user_name=nobody
else
    echo "note: running as $(id -un), not as another user" >&2
fi
# The programs' own temporary files (ImageMagick's private directory) go here and must be gone at the end.
systmp=$root/systmp
mkdir -m 700 "$systmp"
[ -z "$as_user" ] || chown nobody:nogroup "$systmp"
chmod -R a-w "$prefix"
before=$(cd "$prefix" && find . -printf '%p %s %m\n' | sort)

# A clean environment: no XDG variables, so the defaults below HOME apply; gs comes from PATH.
run() {
    # shellcheck disable=SC2086
    env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TMPDIR="$systmp" $as_user "$@"
}

out=$(run "$prefix/bin/inkfold-batch" --version | head -n 1)
[ "$out" = "inkfold-batch 1.0.0.0" ] || fail "--version printed '$out'"
out=$(run "$prefix/bin/inkfold" --version | head -n 1)
[ "$out" = "inkfold 1.0.0.0" ] || fail "inkfold --version printed '$out'"
[ -z "$(ls -A "$home")" ] || fail "--version created $(ls -A "$home")"

status=0
run "$prefix/bin/inkfold-batch" "$books/Book.cbz" "$books/Leaflet.pdf" >"$root/table" 2>"$root/log" || status=$?
if [ "$status" -ne 0 ]; then
    cat "$root/log" >&2
    fail "inkfold-batch exited $status"
fi
grep -q "Ghostscript: /usr/bin/gs (found on PATH)" "$root/log" || fail "the log does not name the gs used"
[ "$(cut -f7 "$root/table" | tail -n +2 | sort | uniq)" = "Done" ] || fail "not every row is Done: $(cat "$root/table")"

files=$(cd "$home" && find . -type f | sort)
expected=$(printf './Inkfold/Book.cbz\n./Inkfold/Leaflet.cbz')
[ "$files" = "$expected" ] || fail "files in the home directory: $files"
7z t "$home/Inkfold/Book.cbz" >/dev/null || fail "the output archive does not test"
after=$(cd "$prefix" && find . -printf '%p %s %m\n' | sort)
[ "$before" = "$after" ] || fail "the prefix changed"
[ -z "$(find "$books" -newer "$root/table" ! -path "$books")" ] || fail "the books' folder changed"
held=$(find "$books" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
[ "$held" = "Book.cbz Leaflet.pdf " ] || fail "the books' folder holds $held"
# A portable copy: --version, --help and a run whose settings name other directories leave the
# executable's folder as it was.
portable=$root/portable
mkdir -p "$portable"
cp "$build/bin/inkfold-batch" "$portable/"
"$portable/inkfold-batch" --version >/dev/null
"$portable/inkfold-batch" --help >/dev/null
cat >"$root/elsewhere.ini" <<INI
[Directories]
TmpDirectoryType=1
CustomTmpDirectory=$root/elsewhere/tmp
OutDirectoryType=1
CustomOutDirectory=$root/elsewhere/out
INI
"$portable/inkfold-batch" --settings "$root/elsewhere.ini" "$books/Book.cbz" >/dev/null 2>"$root/portable.log" ||
    fail "the portable run failed: $(cat "$root/portable.log")"
[ -f "$root/elsewhere/out/Book.cbz" ] || fail "the portable run wrote no Book.cbz"
[ "$(ls -A "$portable")" = "inkfold-batch" ] || fail "beside the portable copy: $(ls -A "$portable")"

# The window, installed: it saves its settings into the user's configuration directory.
mkdir -m 700 "$root/runtime"
[ -z "$as_user" ] || chown nobody:nogroup "$root/runtime"
rm -rf "$home/Inkfold"
# Not through run(): a function in the background would be a subshell between us and the window.
# shellcheck disable=SC2086
env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TMPDIR="$systmp" $as_user \
    env XDG_RUNTIME_DIR="$root/runtime" QT_QPA_PLATFORM=offscreen "$prefix/bin/inkfold" 2>"$root/window.log" &
window=$!
tries=0
until [ -d "$home/Inkfold" ] || [ "$tries" -ge 300 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
# env and setpriv exec what they run, so this is the window's own process.
kill -TERM "$window"
wait "$window" || fail "the window exited $? $(cat "$root/window.log")"
[ -d "$home/Inkfold" ] || fail "the window did not apply its settings: $(cat "$root/window.log")"
grep -q '^AppWidth=' "$home/.config/inkfold/inkfold.ini" || fail "the window saved no settings"
after=$(cd "$prefix" && find . -printf '%p %s %m\n' | sort)
[ "$before" = "$after" ] || fail "the window changed the prefix"

[ -z "$(ls -A "$systmp")" ] || fail "left in TMPDIR: $(ls -A "$systmp")"

echo "install test passed (as $user_name)"
