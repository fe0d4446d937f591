# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=sh
# Shell functions shared by the benchmarks under bench/ (sourced, not run).
#
# Both scripts call themselves with --one for every measured run, so that a CPU prefix such as
# taskset wraps the run whole (the tools inherit its affinity mask). The variables WORK (scratch
# directory), DRIVER and BATCH (the programs) are exported by the script before that.

now() { date +%s.%N; }

# Configures (once) and builds the given targets in build dir $1.
build_targets() {
    dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$BENCH_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DINKFOLD_BUILD_GUI=OFF \
            -DINKFOLD_BUILD_TESTS=OFF >/dev/null
    fi
    cmake --build "$dir" -j"$(nproc)" --target "$@" >/dev/null 2>&1 ||
        { echo "building $* in $dir failed" >&2; exit 1; }
}

# Inkfold's ImageMagick runs under its own policy; the shell gets the very same environment.
magick_environment() {
    MAGICK_CONFIGURE_PATH=$1/bin/policy/
    MAGICK_TEMPORARY_PATH=$WORK/magick
    mkdir -p "$MAGICK_TEMPORARY_PATH"
    export MAGICK_CONFIGURE_PATH MAGICK_TEMPORARY_PATH
}

# make_pages <dir> <count> <base width>: JPEG pages <base> to <base>+400 px wide, 1.5 times as
# high, fractal noise with frames and text, so that WebP encoding does real work. Named 001.jpg...
make_pages() {
    mkdir -p "$1"
    i=1
    while [ $i -le "$2" ]; do
        w=$(($3 + (i * 37) % 401))
        printf '%s %s %03d\n' "$w" $((w * 3 / 2)) "$i"
        i=$((i + 1))
    done >"$1/.list"
    # shellcheck disable=SC2016
    xargs -P"$(nproc)" -L1 sh -c '
        convert -size "$1x$2" -seed "$3" plasma:fractal -blur 0x2 -fill black -pointsize 90 \
            -annotate +150+300 "Page $3" -stroke black -strokewidth 6 -fill none \
            -draw "rectangle 60,60 $(($1 - 60)),$(($2 / 2 - 30))" \
            -draw "rectangle 60,$(($2 / 2 + 30)) $(($1 - 60)),$(($2 - 60))" "$0/$3.jpg"' "$1" <"$1/.list"
    rm -f "$1/.list"
}

# shell_book <book> <unpack dir> <out.cbz> <processes>: the shell's road, the same programs with
# the same arguments as Inkfold's stages (processes 0: one per CPU this shell may use).
shell_book() {
    procs=$4
    [ "$procs" = 0 ] && procs=$(nproc)
    mkdir -p "$2"
    7z x "$1" -y -o"$2/" </dev/null >/dev/null || true
    find "$2/" -type f | sort | tr '\n' '\0' >"$WORK/list"
    xargs -0 -P"$procs" -n1 identify -ping -format '%[w] %[h]\n' <"$WORK/list" >/dev/null 2>&1 || true
    # shellcheck disable=SC2016
    xargs -0 -P"$procs" -n1 sh -c 'convert "$0" -resize 100% -quality 75 "${0%.*}.webp" 2>/dev/null && rm -f "$0"' \
        <"$WORK/list" || true
    7z a -tzip "$3" "$2/." -r -mx0 -spd </dev/null >/dev/null
}

# batch_run <processes> <rss file> <file or folder>...: inkfold-batch with a private settings
# file (own tmp and out directories under $WORK/run, normal priority so its tools run at the
# same nice value as the shell's; BATCH_INI_EXTRA is appended to it). Appends its wall time to $WORK/times and the peak resident
# memory (kB) of inkfold-batch's own process, not of its tools, to <rss file>.
batch_run() {
    procs=$1 rss=$2
    shift 2
    mkdir -p "$WORK/run/tmp" "$WORK/run/out"
    cat >"$WORK/run/inkfold.ini" <<INI
[Worker]
Priority=32
ToolProcesses=$procs
[Directories]
TmpDirectoryType=1
CustomTmpDirectory=$WORK/run/tmp
OutDirectoryType=1
CustomOutDirectory=$WORK/run/out
${BATCH_INI_EXTRA:-}
INI
    echo 0 >"$WORK/run/hwm"
    start=$(now)
    "$BATCH" --settings "$WORK/run/inkfold.ini" "$@" >"$WORK/run/table" 2>"$WORK/run/log" &
    pid=$!
    # VmHWM only grows, so the last value read is the peak. A sampler beside the run, so that
    # the wait below ends the moment inkfold-batch does; built-ins only, apart from sleep.
    (
        hwm=0
        while [ -r "/proc/$pid/status" ]; do
            while read -r key value _; do
                [ "$key" = VmHWM: ] && hwm=$value
            done <"/proc/$pid/status" 2>/dev/null || true
            echo "$hwm" >"$WORK/run/hwm"
            sleep 0.05
        done
    ) &
    sampler=$!
    status=0
    wait "$pid" || status=$?
    end=$(now)
    wait "$sampler" || true
    if [ "$status" != 0 ]; then
        echo "inkfold-batch failed (exit status $status):" >&2
        cat "$WORK/run/log" >&2
        exit 1
    fi
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >>"$WORK/times"
    cat "$WORK/run/hwm" >>"$rss"
}

# timed <command...>: runs the command and appends its wall time to $WORK/times.
timed() {
    start=$(now)
    "$@"
    awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f\n", e - s }' >>"$WORK/times"
}

# best <repeat> <command...>: runs the command <repeat> times, each run appending its time to
# $WORK/times, and prints the best.
best() {
    runs=$1
    shift
    n=0
    : >"$WORK/times"
    while [ "$n" -lt "$runs" ]; do
        "$@"
        n=$((n + 1))
    done
    sort -n "$WORK/times" | head -1
}

# The largest number in a file (peak memory, CPU time), or 0 when it is empty.
largest() { sort -n "$1" | tail -1 | grep . || echo 0; }

# One line about the machine for a CPU prefix (env or taskset ...), with the load average now.
machine() {
    printf 'nproc %s, %s, load average %s' "$("$@" nproc)" \
        "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# make_lineart_pages <dir> <count>: pages 1400 x 2100 px of black strokes and frames, every odd
# one a 1-bit PNG (cleaned line art), every even one an 8-bit grey PNG with halftone dots
# (screentone), as scanned manga and line-art books are kept. Named 001.png...
make_lineart_pages() {
    mkdir -p "$1"
    convert -size 1400x2100 gradient:white-gray30 -colorspace Gray -ordered-dither h6x6a "$1/.tone.png"
    i=1
    while [ $i -le "$2" ]; do
        echo "$i"
        i=$((i + 1))
    done >"$1/.list"
    # shellcheck disable=SC2016
    xargs -P"$(nproc)" -L1 sh -c '
        draw=$(awk -v s="$1" "BEGIN { srand(s); for (i = 0; i < 160; i++) { x = int(rand() * 1400);
            y = int(rand() * 2100); printf \"line %d,%d %d,%d \", x, y, x + int(rand() * 400) - 200,
            y + int(rand() * 400) - 200 } }")
        if [ $(($1 % 2)) = 1 ]; then
            convert -size 1400x2100 xc:white -fill none -stroke black -strokewidth 5 -draw "$draw" \
                -draw "rectangle 40,40 1360,1030" -draw "rectangle 40,1070 1360,2060" -monochrome "$0/$(printf %03d "$1").png"
        else
            convert -size 1400x2100 xc:white -fill none -stroke black -strokewidth 5 -draw "$draw" \
                -draw "rectangle 40,40 1360,1030" -draw "rectangle 40,1070 1360,2060" -colorspace Gray \
                "$0/.tone.png" -compose Multiply -composite -depth 8 -define png:color-type=0 "$0/$(printf %03d "$1").png"
        fi' "$1" <"$1/.list"
    rm -f "$1/.list" "$1/.tone.png"
}
