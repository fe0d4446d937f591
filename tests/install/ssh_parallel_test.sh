#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/cluster/convert-parallel.sh as the README runs it: GNU parallel over SSH to a node, here
# an sshd of the test's own on a free local port (its own host key, an authorized key it makes,
# the node's home in the test's directory), Inkfold installed under the node's ~/.local. Both
# forms, with the library shared and carried over by rsync, over a small library tree: every
# book Done, a second run converts nothing and writes no "(2)" copy, a book added later is the
# only one converted, and (carried over) an archive that cannot come back fails the run.
# Usage: ssh_parallel_test.sh BUILD_DIR FIXTURES_DIR
set -eu

build=$1
fixtures=$2
recipe=$(cd "$(dirname "$0")/../../scripts/cluster" && pwd)/convert-parallel.sh

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    [ -z "${run_log:-}" ] || [ ! -f "$run_log" ] || tail -n 40 "$run_log" >&2
    exit 1
}

for tool in /usr/sbin/sshd ssh ssh-keygen parallel rsync python3 7z; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ "$(id -u)" -eq 0 ] || skip "sshd needs root to let a user log in"

root=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-ssh-XXXXXX")
cleanup() {
    if [ -f "$root/sshd.pid" ]; then
        kill "$(cat "$root/sshd.pid")" 2>/dev/null || true
    fi
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# sshd's privilege separation directory, which Debian's service makes at every start. It stays:
# another sshd (of the system, or of this test run elsewhere at the same time) may need it.
if [ ! -d /run/sshd ]; then
    mkdir -m 755 /run/sshd || skip "cannot make /run/sshd"
fi

node=$root/node
mkdir -m 755 "$node" "$root/home"
ssh-keygen -q -t ed25519 -N '' -C inkfold-test-host -f "$root/host_key"
ssh-keygen -q -t ed25519 -N '' -C inkfold-test-user -f "$root/user_key"
# The node's home is the test's: Inkfold's installation, caches and parallel's files stay inside.
printf 'environment="HOME=%s" %s\n' "$node" "$(cat "$root/user_key.pub")" >"$root/authorized_keys"
port=""
for _ in 1 2 3; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$root/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $root/host_key
AuthorizedKeysFile $root/authorized_keys
PidFile $root/sshd.pid
PermitUserEnvironment yes
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
EOF
    if /usr/sbin/sshd -f "$root/sshd_config" -E "$root/sshd.log"; then
        break
    fi
    port=""
done
[ -n "$port" ] || skip "sshd does not start: $(cat "$root/sshd.log")"
printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$root/host_key.pub")" >"$root/known_hosts"
PARALLEL_SSH="ssh -F /dev/null -p $port -i $root/user_key -o UserKnownHostsFile=$root/known_hosts -o StrictHostKeyChecking=yes -o BatchMode=yes -o IdentitiesOnly=yes"
export PARALLEL_SSH
tries=0
until $PARALLEL_SSH root@127.0.0.1 true 2>"$root/ssh.err"; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || fail "cannot log in to the test's sshd: $(cat "$root/ssh.err") $(cat "$root/sshd.log")"
    sleep 0.2
done

# Inkfold on the node as a user installs it without root; nothing of it is on this PATH.
cmake --install "$build" --prefix "$node/.local" >/dev/null
# shellcheck disable=SC2016
$PARALLEL_SSH root@127.0.0.1 'PATH=$HOME/.local/bin:$PATH; command -v inkfold-batch' | grep -qx "$node/.local/bin/inkfold-batch" ||
    fail "the node does not find inkfold-batch under ~/.local"

make_library() {
    mkdir -p "$1/Series One/Chapter 2"
    cp "$fixtures/Captain Science #001.cbz" "$1/Series One/Book 1.cbz"
    cp "$fixtures/Captain Science #001.cb7" "$1/Series One/Chapter 2/Book 2.cb7"
    cp "$fixtures/Captain Science #001-cbi.cbr" "$1/Old Scan.CBR"
    cp "$fixtures/Captain Science #001.cbz" "$1/SHOUT.CBZ"
    cp "$fixtures/one-page.pdf" "$1/Leaf let.pdf"
    printf 'not a page\n' >"$1/cover.jpg"
    printf 'notes\n' >"$1/Series One/readme.txt"
}
books="Series One/Book 1.cbz
Series One/Chapter 2/Book 2.cb7
Old Scan.CBR
SHOUT.CBZ
Leaf let.pdf"

output_of() {
    printf '%s.webp.cbz' "${1%.*}"
}

# The files of a library with size and time, the recipe's runs left out.
snapshot() {
    (cd "$1" && find . -path ./.inkfold-runs -prune -o -type f -printf '%p %s %T@\n' | LC_ALL=C sort)
}

# run_recipe LIBRARY [OPTION]...: the recipe's exit status in the variable status, its run's
# directory in run.
run_recipe() {
    lib=$1
    shift
    status=0
    HOME=$root/home "$recipe" --sshlogin 2/root@127.0.0.1 --books-per-task 2 "$@" "$lib" \
        >"$root/recipe.out" 2>"$root/recipe.err" || status=$?
    run=$(sed -n 's/^Run //p' "$root/recipe.err")
    run_log=$run/log
    [ -d "$run" ] || fail "no run directory: $(cat "$root/recipe.err")"
}

check_all_done() {
    echo "$books" | while IFS= read -r book; do
        out=$1/$(output_of "$book")
        [ -f "$out" ] || fail "no archive for $book"
        7z t "$out" >/dev/null || fail "$(output_of "$book") does not test"
    done
    [ -z "$(find "$1" -name '*(2)*')" ] || fail "numbered copies: $(find "$1" -name '*(2)*')"
    [ -z "$(find "$1" -name '*.webp.webp.cbz')" ] || fail "an archive converted again"
}

for form in shared copy; do
    library=$root/$form/library
    make_library "$library"
    if [ "$form" = copy ]; then
        set -- --copy --workdir "$root/node-work"
    else
        set --
    fi

    run_recipe "$library" "$@"
    [ "$status" -eq 0 ] || fail "$form: first run exit $status: $(cat "$root/recipe.err")"
    check_all_done "$library"
    table=$run/table.tsv
    [ "$(awk -F'\t' '$1 != "Path" && $8 == "Done"' "$table" | wc -l)" -eq 5 ] || fail "$form: not five Done rows: $(cat "$table")"
    # Each row leads with the book's path, in the form the recipe listed it.
    echo "$books" | while IFS= read -r book; do
        [ "$form" = copy ] || book=$library/$book
        awk -F'\t' -v OFS='\t' '$1 != "Path" { print $1 }' "$table" | grep -qxF "$book" || fail "$form: no row for $book"
    done
    [ -z "$(awk -F'\t' '$1 != "Path" && $8 != "Done"' "$table")" ] || fail "$form: a failed row"

    before=$(snapshot "$library")
    run_recipe "$library" "$@"
    [ "$status" -eq 0 ] || fail "$form: second run exit $status: $(cat "$root/recipe.err")"
    [ "$(snapshot "$library")" = "$before" ] || fail "$form: the second run changed the library"
    if [ "$form" = shared ]; then
        [ "$(grep -c 'Already converted: ' "$run_log")" -eq 5 ] || fail "$form: not five books already converted"
    else
        grep -q '^0 books to convert, 5 converted before$' "$root/recipe.err" || fail "$form: $(cat "$root/recipe.err")"
    fi

    cp "$fixtures/Captain Science #001-cix.cbt" "$library/Series One/Chapter 2/New one.cbt"
    run_recipe "$library" "$@"
    [ "$status" -eq 0 ] || fail "$form: run after a new book exit $status: $(cat "$root/recipe.err")"
    [ -f "$library/Series One/Chapter 2/New one.webp.cbz" ] || fail "$form: the new book was not converted"
    [ "$(snapshot "$library" | grep -vF 'New one')" = "$before" ] || fail "$form: a book converted before was written again"
    if [ "$form" = shared ]; then
        [ "$(grep -c 'Already converted: ' "$run_log")" -eq 5 ] || fail "$form: not five books already converted"
        [ "$(awk -F'\t' '$1 != "Path" && $8 == "Done"' "$run/table.tsv" | wc -l)" -eq 6 ] || fail "$form: not six Done rows"
    else
        grep -q '^1 books to convert, 5 converted before$' "$root/recipe.err" || fail "$form: $(cat "$root/recipe.err")"
    fi
done

# Carried over, an archive that cannot come back is no success, though parallel's exit status
# says nothing of it: here a folder that is not empty stands at its name, so rsync cannot put it.
library=$root/copy/library
cp "$fixtures/Captain Science #001.cbz" "$library/Lost one.cbz"
mkdir "$library/Lost one.webp.cbz"
printf 'in the way\n' >"$library/Lost one.webp.cbz/file"
run_recipe "$library" --copy --workdir "$root/node-work"
[ "$status" -ne 0 ] || fail "a lost archive gave exit 0"
grep -q '^Lost: Lost one.cbz: ' "$root/recipe.err" || fail "the lost archive is not named: $(cat "$root/recipe.err")"

[ -z "$(find "$root/node-work" -type f 2>/dev/null)" ] || fail "files left on the node: $(find "$root/node-work" -type f)"
echo "ssh parallel test passed"
