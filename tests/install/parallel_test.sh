#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's many-machines recipe on one machine: GNU parallel runs several inkfold-batch
# processes at once on one temporary root, one book per process, each output next to its
# source; two books of one name from different folders both come out whole.
# Usage: parallel_test.sh INKFOLD_BATCH FIXTURES_DIR
set -eu

batch=$1
fixtures=$2

root=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-parallel-XXXXXX")
trap 'rm -rf "$root"' EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

library=$root/library
mkdir -p "$library/a" "$library/b" "$library/c" "$library/d" "$library/e" "$library/f"
cp "$fixtures/Captain Science #001.cbz" "$library/a/Book.cbz"
cp "$fixtures/Captain Science #001.cb7" "$library/b/Book.cb7"
cp "$fixtures/Captain Science #001.cbz" "$library/c/Book.cbz"
cp "$fixtures/Captain Science #001-cbi.cbr" "$library/d/Book.cbr"
cp "$fixtures/Captain Science #001-cix.cbt" "$library/e/Other.cbt"
cp "$fixtures/one-page.pdf" "$library/f/Leaflet.pdf"

cat >"$root/job.ini" <<INI
[Directories]
TmpDirectoryType=1
CustomTmpDirectory=$root/work
UseSourceDirectoryForOutput=1
INI

find "$library" -type f -print0 | sort -z >"$root/list"
status=0
parallel --null -j 4 --halt never --results "$root/runs/" \
    "$batch" --settings "$root/job.ini" {} <"$root/list" >/dev/null || status=$?
if [ "$status" -ne 0 ]; then
    find "$root/runs" -name stderr -exec cat {} + >&2
    fail "$status of the inkfold-batch runs failed"
fi

for book in a/Book c/Book b/Book d/Book e/Other f/Leaflet; do
    out=$library/$book.webp.cbz
    [ -f "$out" ] || fail "no $book.webp.cbz"
    7z t "$out" >/dev/null || fail "$book.webp.cbz does not test"
done
# The same book under the same name in two folders: two equal archives, neither mixed with another.
[ "$(7z l -ba -slt "$library/a/Book.webp.cbz" | grep -c '^Path = ')" -eq \
  "$(7z l -ba -slt "$library/c/Book.webp.cbz" | grep -c '^Path = ')" ] || fail "a/Book and c/Book differ"
[ "$(find "$root/work" -type f | wc -l)" -eq 0 ] || fail "files left in the temporary root: $(find "$root/work" -type f)"
echo "parallel test passed"
