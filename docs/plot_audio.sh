#!/usr/bin/env bash
# Draws SNR and overload against the sample rate, untreated and with the
# recipe of each kind, from the measurements of docs/measure_audio.sh: the
# mean over the recordings of each kind. Needs gnuplot.
#
#   docs/plot_audio.sh [measurements [picture]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
measurements="${1:-$root/docs/audio_measurements.tsv}"
picture="${2:-$root/docs/audio_quality.png}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One file per kind and treatment: rate, mean SNR, mean overload.
for kind in speech music effect; do
    for treatment in none recipe; do
        recipe="$treatment"
        [ "$treatment" = recipe ] && recipe="$kind recipe"
        LC_ALL=C awk -F'\t' -v kind="$kind" -v recipe="$recipe" '
            $2 == kind && $4 == recipe { snr[$3] += $5; overload[$3] += $6; count[$3]++ }
            END { for (r in count) printf "%d %.3f %.3f\n", r, snr[r] / count[r], overload[r] / count[r] }
        ' "$measurements" | sort -n >"$work/$kind-$treatment.dat"
    done
done

gnuplot <<GNUPLOT
set terminal pngcairo size 1000,420 font "DejaVu Sans,10"
set output "$picture"
set multiplot layout 1,2 title "Real recordings through DMPACK and DMEXPAND: untreated (dashed) and with the recipe (solid)"
set logscale x
set xtics ("8000" 8000, "11025" 11025, "22050" 22050, "44100" 44100)
set xrange [7000:50000]
set xlabel "sample rate (Hz)"
set grid lc rgb "#dddddd"
set key top left box opaque
colours = "#1f77b4 #2ca02c #d62728"
kinds = "speech music effect"
set ylabel "SNR (dB)"
set yrange [0:*]
plot for [i=1:3] "$work/".word(kinds, i)."-recipe.dat" using 1:2 with linespoints lw 2 pt 7 \
         lc rgb word(colours, i) title word(kinds, i)." recipe", \
     for [i=1:3] "$work/".word(kinds, i)."-none.dat" using 1:2 with linespoints lw 2 pt 6 dt 2 \
         lc rgb word(colours, i) title word(kinds, i)." untreated"
set ylabel "samples in slope overload (%)"
set key top right
plot for [i=1:3] "$work/".word(kinds, i)."-recipe.dat" using 1:3 with linespoints lw 2 pt 7 \
         lc rgb word(colours, i) title word(kinds, i)." recipe", \
     for [i=1:3] "$work/".word(kinds, i)."-none.dat" using 1:3 with linespoints lw 2 pt 6 dt 2 \
         lc rgb word(colours, i) title word(kinds, i)." untreated"
unset multiplot
GNUPLOT
echo "$picture"
