#!/usr/bin/env bash
# Draws SNR and overload against the sample rate, untreated and with the
# recipe of each kind, through DMPACK and through DMBEST, from the
# measurements of docs/measure_audio.sh: the mean over the guide's recordings
# of each kind. Needs gnuplot.
#
#   docs/plot_audio.sh [measurements [picture]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
measurements="${1:-$root/docs/audio_measurements.tsv}"
picture="${2:-$root/docs/audio_quality.png}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One file per encoder, kind and treatment: rate, mean SNR, mean overload.
for encoder in DMPACK DMBEST; do
    for kind in speech music effect; do
        for treatment in none recipe; do
            recipe="$treatment"
            [ "$treatment" = recipe ] && recipe="$kind recipe"
            LC_ALL=C awk -F'\t' -v encoder="$encoder" -v kind="$kind" -v recipe="$recipe" '
                $2 == "guide" && $3 == kind && $5 == encoder && $6 == recipe { snr[$4] += $7; overload[$4] += $8; count[$4]++ }
                END { for (r in count) printf "%d %.3f %.3f\n", r, snr[r] / count[r], overload[r] / count[r] }
            ' "$measurements" | sort -n >"$work/$encoder-$kind-$treatment.dat"
        done
    done
done

gnuplot <<GNUPLOT
set terminal pngcairo size 1000,760 font "DejaVu Sans,10"
set output "$picture"
set multiplot layout 2,2 title "Real recordings through DMPACK or DMBEST and DMEXPAND: untreated (dashed) and with the recipe (solid)"
set logscale x
set xtics ("8000" 8000, "11025" 11025, "22050" 22050, "44100" 44100)
set xrange [7000:50000]
set xlabel "sample rate (Hz)"
set grid lc rgb "#dddddd"
colours = "#1f77b4 #2ca02c #d62728"
kinds = "speech music effect"
# Row 1 the SNR (column 2), row 2 the overload (column 3); DMPACK left.
do for [row=1:2] {
    do for [encoder in "DMPACK DMBEST"] {
        set title encoder
        set ylabel (row == 1 ? "SNR (dB)" : "samples in slope overload (%)")
        set yrange [0:(row == 1 ? 16 : 60)]
        if (encoder eq "DMBEST") { unset key } else { if (row == 1) { set key top left box opaque } else { set key top right box opaque } }
        plot for [i=1:3] "$work/".encoder."-".word(kinds, i)."-recipe.dat" using 1:(column(row + 1)) with linespoints \
                 lw 2 pt 7 lc rgb word(colours, i) title word(kinds, i)." recipe", \
             for [i=1:3] "$work/".encoder."-".word(kinds, i)."-none.dat" using 1:(column(row + 1)) with linespoints \
                 lw 2 pt 6 dt 2 lc rgb word(colours, i) title word(kinds, i)." untreated"
    }
}
unset multiplot
GNUPLOT
echo "$picture"
