#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# A picture PDF, the whole program against the same tools driven by hand at their best.
#
#   bench/pdf.sh [build-dir]       (default: build/bench, configured and built when needed)
#
# Makes one PDF of PAGES pages (default 60; JPEG pictures 1600 to 2000 px wide, put into the PDF
# unchanged by img2pdf at 300 dpi) once, then prints, each the best of REPEAT runs (default 1):
#   ink-render    inkfold-batch, ExtractPictures=0, ToolProcesses=0: pages rendered by Ghostscript
#                 (the default ppmraw at 300 dpi), converted to WebP at quality 75, packed
#   sh-render     by hand: one Ghostscript per page (-dFirstPage/-dLastPage, ppmraw, 300 dpi) and
#                 its convert at once, through xargs -P$(nproc), then 7z a
#   ink-extract   inkfold-batch, ExtractPictures=1: the pictures taken as they are, converted, packed
#   sh-extract    by hand: pdfimages -all, convert through xargs -P$(nproc), 7z a
# the ratios ink/sh (aims: render at most 1.25, extraction at most 1.1) and the size of every
# output against the source PDF's; then all of it again under taskset -c 0,1.
#
# Then a text PDF of TEXT_PAGES pages (default 40; lines of text in an embedded Bookman-Light, made
# by Ghostscript's pdfwrite without font subsets, as text PDFs embed their fonts), each the best of
# REPEAT runs, on all cores:
#   ink-text      inkfold-batch, the default ppmraw at 300 dpi, converted to WebP, packed
#   sh-text       by hand: one Ghostscript per page (ppmraw, 300 dpi) and its cwebp -lossless at
#                 once, through xargs -P$(nproc), then 7z a
# with the ratio ink/sh (aim: at most 1.1), both outputs against the source's size (aim: at most
# the source's) and the peak of each road's temporary directory (du -sb, sampled every 50 ms).
# WORKLOADS (default "picture text") chooses the tables.
set -eu

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
BENCH_ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/common.sh
. "$BENCH_ROOT/bench/common.sh"

gs_page() { # <pdf> <dir> <page>: one page rendered and converted at once
    n=$(printf '%03d' "$3")
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ppmraw -r300x300 -dFirstPage="$3" -dLastPage="$3" \
        -sOutputFile="$2/$n.ppm" "$1" </dev/null >/dev/null 2>&1
    convert "$2/$n.ppm" -quality 75 "$2/$n.webp" && rm -f "$2/$n.ppm"
}

shell_render() {
    dir=$WORK/run/tmp/book
    mkdir -p "$dir"
    count=$(gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE -sF="$DATA/book.pdf" --permit-file-read="$DATA/book.pdf" \
        -c "F (r) file runpdfbegin pdfpagecount = quit")
    seq 1 "$count" | xargs -P"$(nproc)" -n1 "$self" --page "$DATA/book.pdf" "$dir"
    7z a -tzip "$WORK/run/out/book.cbz" "$dir/." -r -mx0 -spd </dev/null >/dev/null
}

text_page() { # <pdf> <dir> <page>: one page rendered and encoded lossless at once
    n=$(printf '%03d' "$3")
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=ppmraw -r300x300 -dFirstPage="$3" -dLastPage="$3" \
        -sOutputFile="$2/$n.ppm" "$1" </dev/null >/dev/null 2>&1
    cwebp -quiet -lossless "$2/$n.ppm" -o "$2/$n.webp" && rm -f "$2/$n.ppm"
}

shell_text() {
    dir=$WORK/run/tmp/book
    mkdir -p "$dir"
    count=$(gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE -sF="$TEXT/text.pdf" --permit-file-read="$TEXT/text.pdf" \
        -c "F (r) file runpdfbegin pdfpagecount = quit")
    seq 1 "$count" | xargs -P"$(nproc)" -n1 "$self" --text-page "$TEXT/text.pdf" "$dir"
    7z a -tzip "$WORK/run/out/text.cbz" "$dir/." -r -mx0 -spd </dev/null >/dev/null
}

# sample_tmp <file>: writes the peak size of $WORK/run/tmp to <file> until $WORK/run/ended exists.
sample_tmp() {
    peak=0
    echo 0 >"$1"
    while [ ! -f "$WORK/run/ended" ]; do
        now=$(du -sb "$WORK/run/tmp" 2>/dev/null | cut -f1)
        if [ "${now:-0}" -gt "$peak" ]; then
            peak=$now
            echo "$peak" >"$1"
        fi
        sleep 0.05
    done
}

shell_extract() {
    dir=$WORK/run/tmp/book
    mkdir -p "$dir"
    pdfimages -all "$DATA/book.pdf" "$dir/p"
    find "$dir" -type f | sort | tr '\n' '\0' >"$WORK/list"
    # shellcheck disable=SC2016
    xargs -0 -P"$(nproc)" -n1 sh -c 'convert "$0" -quality 75 "${0%.*}.webp" && rm -f "$0"' <"$WORK/list"
    7z a -tzip "$WORK/run/out/book.cbz" "$dir/." -r -mx0 -spd </dev/null >/dev/null
}

if [ "${1:-}" = --page ]; then
    gs_page "$2" "$3" "$4"
    exit 0
fi
if [ "${1:-}" = --text-page ]; then
    text_page "$2" "$3" "$4"
    exit 0
fi

# One measured run of the text PDF: pdf.sh --text ink-text|sh-text. The temporary directory's
# peak is kept when it is the highest of the runs so far.
if [ "${1:-}" = --text ]; then
    rm -rf "$WORK/run" && mkdir -p "$WORK/run/tmp" "$WORK/run/out"
    sample_tmp "$WORK/run/peak" &
    sampler=$!
    case $2 in
    ink-text) BATCH_INI_EXTRA="[PdfImport]
GsLocation=/usr/bin/gs
ExtractPictures=0" batch_run 0 "$WORK/rss" "$TEXT/text.pdf" ;;
    sh-text) timed shell_text ;;
    esac
    touch "$WORK/run/ended"
    wait "$sampler" || true
    stat -c %s "$WORK/run/out/text.cbz" >"$WORK/size-$2"
    peak=$(cat "$WORK/run/peak")
    [ "$peak" -gt "$(cat "$WORK/peak-$2" 2>/dev/null || echo 0)" ] && echo "$peak" >"$WORK/peak-$2"
    exit 0
fi

# One measured run: pdf.sh --one ink-render|ink-extract|sh-render|sh-extract
if [ "${1:-}" = --one ]; then
    rm -rf "$WORK/run" && mkdir -p "$WORK/run/tmp" "$WORK/run/out"
    case $2 in
    ink-render) BATCH_INI_EXTRA="[PdfImport]
GsLocation=/usr/bin/gs
ExtractPictures=0" batch_run 0 "$WORK/rss" "$DATA/book.pdf" ;;
    ink-extract) BATCH_INI_EXTRA="[PdfImport]
GsLocation=/usr/bin/gs
ExtractPictures=1" batch_run 0 "$WORK/rss" "$DATA/book.pdf" ;;
    sh-render) timed shell_render ;;
    sh-extract) timed shell_extract ;;
    esac
    stat -c %s "$WORK/run/out/book.cbz" >"$WORK/size-$2"
    exit 0
fi

build=${1:-$BENCH_ROOT/build/bench}
repeat=${REPEAT:-1}
pages=${PAGES:-60}

build_targets "$build" inkfold-batch

BATCH=$build/bin/inkfold-batch
DATA=$build/bench-pdf-data/$pages
WORK=$(mktemp -d)
export BATCH DATA WORK
trap 'rm -rf "$WORK"' EXIT INT TERM

workloads=${WORKLOADS:-picture text}
text_pages=${TEXT_PAGES:-40}
TEXT=$build/bench-pdf-text/$text_pages
export TEXT

case " $workloads " in *" picture "*)
if [ ! -f "$DATA/ready" ]; then
    echo "making a picture PDF of $pages pages (once, kept in $DATA)..."
    rm -rf "$DATA" && mkdir -p "$DATA"
    make_pages "$DATA/pages" "$pages" 1600
    # At 300 dpi a rendered page has the picture's own size, so both roads make the same pages.
    img2pdf --imgsize 300dpi "$DATA"/pages/*.jpg -o "$DATA/book.pdf"
    touch "$DATA/ready"
fi ;;
esac

case " $workloads " in *" text "*)
if [ ! -f "$TEXT/ready" ]; then
    echo "making a text PDF of $text_pages pages (once, kept in $TEXT)..."
    rm -rf "$TEXT" && mkdir -p "$TEXT"
    # Every page a different number of lines, each line different, in a font the PDF embeds whole.
    cat >"$TEXT/text.ps" <<PS
%!PS
/Bookman-Light findfont 11 scalefont setfont
1 1 $text_pages { /p exch def 72 740 moveto
  1 1 40 p 7 mod add { /l exch def gsave
    (Page ) show p 3 string cvs show (, line ) show l 3 string cvs show
    (: the quick brown fox jumps over the lazy dog, ) show l p mul 5 string cvs show
    ( and a few more words.) show grestore 0 -15 rmoveto } for
  showpage } for
PS
    gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dSubsetFonts=false -sOutputFile="$TEXT/text.pdf" \
        "$TEXT/text.ps"
    touch "$TEXT/ready"
fi ;;
esac

magick_environment "$build"

mb() { awk -v b="$(cat "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }

table() { # title, cpu prefix (env or taskset ...)
    title=$1
    shift
    printf '\n%s: a picture PDF of %s pages (%s MB), %s\n' "$title" "$pages" \
        "$(awk -v b="$(stat -c %s "$DATA/book.pdf")" 'BEGIN { printf "%.1f", b / 1048576 }')" "$(machine "$@")"
    printf '%10s %10s %7s %11s %10s %7s %14s\n' ink-render sh-render ratio ink-extract sh-extract ratio 'sizes MB'
    : >"$WORK/rss"
    ir=$(best "$repeat" "$@" "$self" --one ink-render)
    sr=$(best "$repeat" "$@" "$self" --one sh-render)
    ie=$(best "$repeat" "$@" "$self" --one ink-extract)
    se=$(best "$repeat" "$@" "$self" --one sh-extract)
    awk -v ir="$ir" -v sr="$sr" -v ie="$ie" -v se="$se" 'BEGIN {
        printf "%9.2fs %9.2fs %7.3f %10.2fs %9.2fs %7.3f", ir, sr, ir / sr, ie, se, ie / se }'
    printf '   %s/%s/%s/%s\n' "$(mb "$WORK/size-ink-render")" "$(mb "$WORK/size-sh-render")" \
        "$(mb "$WORK/size-ink-extract")" "$(mb "$WORK/size-sh-extract")"
    printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}

text_table() {
    printf '\nA text PDF of %s pages (%s kB), %s\n' "$text_pages" \
        "$(awk -v b="$(stat -c %s "$TEXT/text.pdf")" 'BEGIN { printf "%.1f", b / 1024 }')" "$(machine env)"
    printf '%9s %9s %7s %12s %12s %14s %14s\n' ink-text sh-text ratio 'ink size %' 'sh size %' 'ink peak MB' \
        'sh peak MB'
    : >"$WORK/rss"
    rm -f "$WORK/peak-ink-text" "$WORK/peak-sh-text"
    it=$(best "$repeat" "$self" --text ink-text)
    st=$(best "$repeat" "$self" --text sh-text)
    src=$(stat -c %s "$TEXT/text.pdf")
    awk -v it="$it" -v st="$st" -v s="$src" -v is="$(cat "$WORK/size-ink-text")" \
        -v ss="$(cat "$WORK/size-sh-text")" -v ip="$(cat "$WORK/peak-ink-text")" -v sp="$(cat "$WORK/peak-sh-text")" \
        'BEGIN { printf "%8.2fs %8.2fs %7.3f %12.1f %12.1f %14.1f %14.1f\n", it, st, it / st, 100 * is / s,
                 100 * ss / s, ip / 1048576, sp / 1048576 }'
    printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
}

case " $workloads " in *" picture "*)
    table "all cores" env
    table "two cores" taskset -c 0,1 ;;
esac
case " $workloads " in *" text "*) text_table ;; esac
