#!/usr/bin/env bash
# Draws SNR and overload against the sample rate, untreated, with the recipe
# of each kind and at the gain dmenc searches, for DMPACK's rule and for
# least squares, from the measurements of docs/measure_audio.sh: the mean
# over the guide's recordings of each kind. Needs gnuplot.
#
#   docs/plot_audio.sh [measurements [picture]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
measurements="${1:-$root/docs/audio_measurements.tsv}"
picture="${2:-$root/docs/audio_quality.png}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One file per rule, kind and treatment: rate, mean SNR, mean overload. The
# recipe goes through the program of the rule, the others through dmenc.
for rule in pack recording; do
    program=DMPACK
    [ "$rule" = recording ] && program=DMBEST
    for kind in speech music effect; do
        for treatment in none recipe search; do
            encoder="$rule" recipe="$treatment"
            [ "$treatment" = recipe ] && encoder="$program" recipe="$kind recipe"
            LC_ALL=C awk -F'\t' -v encoder="$encoder" -v kind="$kind" -v recipe="$recipe" '
                $2 == "guide" && $3 == kind && $5 == encoder && $6 == recipe { snr[$4] += $7; overload[$4] += $8; count[$4]++ }
                END { for (r in count) printf "%d %.3f %.3f\n", r, snr[r] / count[r], overload[r] / count[r] }
            ' "$measurements" | sort -n >"$work/$rule-$kind-$treatment.dat"
        done
    done
done

gnuplot <<GNUPLOT
set terminal pngcairo size 1000,760 font "DejaVu Sans,10"
set output "$picture"
set multiplot layout 2,2 title "Real recordings as 1-bit streams: untreated (dashed), the recipe (thin) and dmenc's gain search (thick)"
set logscale x
set xtics ("8000" 8000, "11025" 11025, "22050" 22050, "44100" 44100)
set xrange [7000:50000]
set xlabel "sample rate (Hz)"
set grid lc rgb "#dddddd"
colours = "#1f77b4 #2ca02c #d62728"
kinds = "speech music effect"
# Row 1 the SNR (column 2), row 2 the overload (column 3); DMPACK's rule left.
do for [row=1:2] {
    do for [rule in "pack recording"] {
        set title (rule eq "pack" ? "DMPACK's rule: dmenc --encoder=pack, DMPACK" : "least squares: dmenc --encoder=recording, DMBEST")
        set ylabel (row == 1 ? "SNR against the recording (dB)" : "levels over a unit from the recording (%)")
        set yrange [0:(row == 1 ? 18 : 70)]
        if (rule eq "pack" && row == 1) { set key top left box opaque } else { unset key }
        plot for [i=1:3] "$work/".rule."-".word(kinds, i)."-search.dat" using 1:(column(row + 1)) with linespoints \
                 lw 3 pt 5 lc rgb word(colours, i) title word(kinds, i)." search", \
             for [i=1:3] "$work/".rule."-".word(kinds, i)."-recipe.dat" using 1:(column(row + 1)) with linespoints \
                 lw 1 pt 7 lc rgb word(colours, i) title word(kinds, i)." recipe", \
             for [i=1:3] "$work/".rule."-".word(kinds, i)."-none.dat" using 1:(column(row + 1)) with linespoints \
                 lw 2 pt 6 dt 2 lc rgb word(colours, i) title word(kinds, i)." untreated"
    }
}
unset multiplot
GNUPLOT
echo "$picture"
