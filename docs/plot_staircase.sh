#!/usr/bin/env bash
# Draws the first 200 samples of a sample file with DMPACK's level over them,
# as DMEXPAND rebuilds it.
#
#   docs/plot_staircase.sh [sample file [picture]]
#
# Without a sample file it draws made-up samples: a flat stretch, one period
# of a slow sine, then a jump to a higher flat stretch. The picture defaults to
# docs/staircase.png. DMPACK and DMEXPAND are taken from build/ unless the
# variables DMPACK and DMEXPAND name them. Needs gnuplot.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dmpack="${DMPACK:-$root/build/encoder/DMPACK}"
dmexpand="${DMEXPAND:-$root/build/decoder/DMEXPAND}"
picture="${2:-$root/docs/staircase.png}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ $# -ge 1 ]; then
    head -c 200 -- "$1" >"$work/samples.raw"
    title="the start of $(basename -- "$1")"
else
    # A multiple of 8, so that every sample has a step code in the stream.
    LC_ALL=C awk 'BEGIN {
        pi = atan2(0, -1)
        for (k = 0; k < 200; ++k) {
            if (k < 16) v = 0
            else if (k < 144) v = 16 * sin(2 * pi * (k - 16) / 128)
            else v = 8
            v = int(v < 0 ? v - 0.5 : v + 0.5)
            printf "%c", v < 0 ? v + 256 : v
        }
    }' >"$work/samples.raw"
    title="a flat stretch, a slow sine, a jump and a flat stretch"
fi

"$dmpack" "$work/samples.raw" "$work/stream.dm" >/dev/null
"$dmexpand" "$work/stream.dm" "$work/staircase.raw"

# Level k of the staircase is the level after sample k - 1, drawn from
# sample k - 1 on, so each step sits where its sample moved it.
gnuplot <<GNUPLOT
set terminal pngcairo size 900,400 font "DejaVu Sans,10"
set output "$picture"
set title "DMPACK on $title"
set xlabel "sample number"
set ylabel "value"
set key bottom right box opaque
set grid ytics lc rgb "#dddddd"
set xrange [-1:*]
set offsets 0, 0, 2, 2
plot "$work/samples.raw" binary format="%int8" using 0:1 \
         with points pt 7 ps 0.6 lc rgb "#1f77b4" title "samples", \
     "$work/staircase.raw" binary format="%int8" using (\$0 - 1):1 \
         with steps lw 1.5 lc rgb "#d62728" title "staircase"
GNUPLOT
echo "$picture"
