#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/cluster/convert-slurm.sh on a Slurm cluster of one node that the test configures and
# starts itself (munged, slurmctld and slurmd from Debian's packages, every file in the test's
# directory, free local ports), Inkfold installed under ~/.local. Over a small library tree: every
# book Done in chunks of two books per array task (fewer tasks than MaxArraySize allows books),
# each submission with a list of its own, a second run converts nothing and writes no "(2)" copy,
# a later run converts only the books added and names the one that failed in its tables.
# Usage: slurm_test.sh BUILD_DIR FIXTURES_DIR
set -eu

build=$1
fixtures=$2
recipe=$(cd "$(dirname "$0")/../../scripts/cluster" && pwd)/convert-slurm.sh

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in munged munge slurmctld slurmd sbatch sinfo scancel python3 7z; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd runs jobs as their users only as root"

root=$(mktemp -d "${TMPDIR:-/tmp}/inkfold-slurm-XXXXXX")
# stop_daemon PIDFILE: ends the daemon and waits until it is gone, so that it writes nothing
# into the directory after it was removed.
stop_daemon() {
    [ -f "$1" ] || return 0
    pid=$(cat "$1")
    kill "$pid" 2>/dev/null || return 0
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill -9 "$pid" 2>/dev/null || true
}
cleanup() {
    [ ! -f "$root/slurmctld.pid" ] || scancel --quiet --name=inkfold 2>/dev/null || true
    stop_daemon "$root/slurmd.pid"
    stop_daemon "$root/slurmctld.pid"
    stop_daemon "$root/munge/munged.pid"
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# munge with a key and a socket of its own.
mkdir -m 700 "$root/munge"
dd if=/dev/urandom of="$root/munge/munge.key" bs=1024 count=1 2>/dev/null
chmod 400 "$root/munge/munge.key"
chmod 755 "$root"
munged --force --socket="$root/munge/socket" --key-file="$root/munge/munge.key" \
    --log-file="$root/munge/log" --pid-file="$root/munge/munged.pid" --seed-file="$root/munge/seed" ||
    skip "munged does not start: $(cat "$root/munge/log" 2>/dev/null)"

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
host=$(hostname -s)
mkdir "$root/state" "$root/spool" "$root/log"
SLURM_CONF=$root/slurm.conf
export SLURM_CONF
cat >"$SLURM_CONF" <<EOF
ClusterName=inkfoldtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$root/munge/socket
CredType=cred/munge
StateSaveLocation=$root/state
SlurmdSpoolDir=$root/spool
SlurmctldPidFile=$root/slurmctld.pid
SlurmdPidFile=$root/slurmd.pid
SlurmctldLogFile=$root/log/slurmctld.log
SlurmdLogFile=$root/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SlurmdParameters=config_overrides
ReturnToService=2
MailProg=/bin/true
MaxArraySize=4
TmpFS=$root
NodeName=inkfoldnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=4 RealMemory=2048 TmpDisk=2048 State=UNKNOWN
PartitionName=books Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -f "$SLURM_CONF" || skip "slurmctld does not start: $(tail -n 5 "$root/log/slurmctld.log" 2>/dev/null)"
slurmd -f "$SLURM_CONF" -N inkfoldnode || skip "slurmd does not start: $(tail -n 5 "$root/log/slurmd.log" 2>/dev/null)"
tries=0
until [ "$(sinfo --noheader --format=%t 2>/dev/null)" = idle ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 150 ] || skip "the node does not come up: $(sinfo 2>&1) $(tail -n 5 "$root/log/slurmd.log")"
    sleep 0.2
done

# Inkfold as a user installs it without root; the job finds it under ~/.local alone.
HOME=$root/home
export HOME
cmake --install "$build" --prefix "$HOME/.local" >/dev/null
PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -vxF "$build/bin" | paste -sd: -)
export PATH
[ "$(command -v inkfold-batch || true)" != "$build/bin/inkfold-batch" ] || fail "the build is still on PATH"

library=$root/library
mkdir -p "$library/Series One/Chapter 2"
cp "$fixtures/Captain Science #001.cbz" "$library/Series One/Book 1.cbz"
cp "$fixtures/Captain Science #001.cb7" "$library/Series One/Chapter 2/Book 2.cb7"
cp "$fixtures/Captain Science #001-cbi.cbr" "$library/Old Scan.CBR"
cp "$fixtures/Captain Science #001.cbz" "$library/SHOUT.CBZ"
cp "$fixtures/one-page.pdf" "$library/Leaf let.pdf"
printf 'not a page\n' >"$library/cover.jpg"
printf 'notes\n' >"$library/Series One/readme.txt"
books="Series One/Book 1.cbz
Series One/Chapter 2/Book 2.cb7
Old Scan.CBR
SHOUT.CBZ
Leaf let.pdf"

snapshot() {
    (cd "$library" && find . -path ./.inkfold-runs -prune -o -type f -printf '%p %s %T@\n' | LC_ALL=C sort)
}

# run_recipe [OPTION]...: the exit status in status, the run's directory in run.
run_recipe() {
    status=0
    "$recipe" --books-per-task 2 --wait "$@" "$library" >"$root/recipe.out" 2>"$root/recipe.err" || status=$?
    run=$(sed -n 's/^Run \(.*\): [0-9]* books in [0-9]* tasks$/\1/p' "$root/recipe.err")
    [ -d "$run" ] || fail "no run directory: $(cat "$root/recipe.err")"
}
done_rows() {
    awk -F'\t' '$1 != "Path" && $8 == "Done"' "$run"/tables/*.tsv | wc -l
}
already() {
    cat "$run"/logs/*.log | grep -c 'Already converted: ' || true
}

run_recipe
[ "$status" -eq 0 ] || fail "first run exit $status: $(cat "$root/recipe.err") $(cat "$run"/logs/*.log)"
first=$run
[ "$(find "$run/tables" -name '*.tsv' | wc -l)" -eq 3 ] || fail "not three tasks of two books: $(ls "$run/tables")"
grep -qx 'ToolProcesses=1' "$run/job.ini" || fail "one CPU per task, but not one ImageMagick process"
echo "$books" | while IFS= read -r book; do
    out=$library/${book%.*}.webp.cbz
    [ -f "$out" ] || fail "no archive for $book"
    7z t "$out" >/dev/null || fail "the archive of $book does not test"
    awk -F'\t' '$8 == "Done" { print $1 }' "$run"/tables/*.tsv | grep -qxF "$library/$book" || fail "no Done row for $book"
done
[ "$(done_rows)" -eq 5 ] || fail "not five Done rows"

before=$(snapshot)
list=$(cksum <"$first/books")
run_recipe
[ "$status" -eq 0 ] || fail "second run exit $status: $(cat "$root/recipe.err")"
[ "$run" != "$first" ] || fail "two submissions share a run directory"
[ "$(snapshot)" = "$before" ] || fail "the second run changed the library"
[ "$(already)" -eq 5 ] || fail "not five books already converted: $(cat "$run"/logs/*.log)"
[ -z "$(find "$library" -name '*(2)*' -o -name '*.webp.webp.cbz')" ] || fail "an archive was taken as a book"

# A book added, one that cannot be converted, and two CPUs per task: only the new books are
# converted, and the failed one is named from the tables alone.
cp "$fixtures/Captain Science #001-cix.cbt" "$library/Series One/Chapter 2/New one.cbt"
head -c 3000 /dev/urandom >"$library/Broken book.cbz"
run_recipe --cpus 2
[ "$status" -eq 1 ] || fail "a failed book gave exit $status: $(cat "$root/recipe.err")"
grep -qx 'ToolProcesses=2' "$run/job.ini" || fail "two CPUs per task, but not two ImageMagick processes"
[ -f "$library/Series One/Chapter 2/New one.webp.cbz" ] || fail "the new book was not converted"
[ "$(already)" -eq 5 ] || fail "not five books already converted"
[ "$(done_rows)" -eq 6 ] || fail "not six Done rows"
[ "$(snapshot | grep -vF -e 'New one' -e 'Broken book')" = "$before" ] || fail "a book converted before was written again"
[ "$(awk -F'\t' '$1 != "Path" && $8 != "Done" { print $1 }' "$run"/tables/*.tsv)" = "$library/Broken book.cbz" ] ||
    fail "the failed book is not found in the tables"
grep -qF "$library/Broken book.cbz" "$root/recipe.err" || fail "the report does not name the failed book"
[ "$(cksum <"$first/books")" = "$list" ] || fail "a later submission rewrote the first one's list"
echo "slurm test passed"
