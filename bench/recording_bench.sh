#!/usr/bin/env bash
# Times dmenc's gain search on a 3-minute 44100 Hz stereo song beside the
# road it replaced, one command after another on one core: sox decodes and
# resamples the song once, then for no gain and each peak from 0 to -42 dB
# sox makes the sample file, the encoder packs it, DMEXPAND expands it and
# dm_quality measures it. Both with DMPACK's rule and with the least-squares
# encoder (DMBEST on the old road, the encoder against the recording in
# dmenc), searched at 44100 Hz and at 8000 Hz.
#
#   bench/recording_bench.sh [BUILD_DIR] [CORE]      defaults: build, 0
#
# RUNS (default 3) runs of each; the medians and their ratios are printed.
# SONG_SECONDS (default 180) sets the song's length.
# Needs sox (Debian: sox) and about 1 GB of temporary disk.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
core=${2:-0}
runs=${RUNS:-3}
song_seconds=${SONG_SECONDS:-180}
dmenc=$build/sound_files/dmenc
for program in "$dmenc" "$build/encoder/DMPACK" "$build/best_encoder/DMBEST" "$build/decoder/DMEXPAND" \
    "$build/tools/dm_quality"; do
    [ -x "$program" ] || { echo "No program $program: build it first." >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dm-recording-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A song of chords over a bass line with a beat, the same every time.
song=$work/song.wav
sox -n -r 44100 -c 2 -b 16 "$song" synth "$song_seconds" pluck C3 pluck E4 synth "$song_seconds" sine mix 0.3 tremolo 2 40 \
    synth "$song_seconds" pinknoise mix 0.1 fade 0 "$song_seconds" 1 gain -n -1

# The old road, as the gain search script ran it, on one core.
old_road() {
    local encoder=$1 rate=$2 base=$work/old
    sox -V1 -D "$song" -t wav -e signed-integer -b 32 -r "$rate" "$base.wide.wav" rate "$rate"
    for gain in none $(seq 0 -1 -42); do
        local effects=()
        [ "$gain" = none ] || effects=(gain -n "$gain")
        sox -V1 -D "$base.wide.wav" -t raw -e signed-integer -b 8 -c 1 "$base.raw" "${effects[@]}"
        "$encoder" "$base.raw" "$base.dm" >/dev/null
        "$build/decoder/DMEXPAND" "$base.dm" "$base.staircase"
        "$build/tools/dm_quality" "$base.raw" "$base.staircase" >/dev/null
    done
}

new_road() {
    local method=$1 rate=$2
    "$dmenc" -q -f -j 1 -r "$rate" --encoder="$method" -o "$work/new.dm" "$song"
}

# seconds COMMAND...: the wall time of one run on the core, in seconds.
seconds() {
    local start end
    start=$(date +%s%N)
    taskset -c "$core" "$@" >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

export -f old_road new_road
export work song build dmenc
printf '%-8s %-22s %10s %10s %8s\n' rate encoder "old road" dmenc "x faster"
for rate in 44100 8000; do
    for pair in "encoder/DMPACK pack" "best_encoder/DMBEST recording"; do
        read -r program method <<<"$pair"
        old=() new=()
        for _ in $(seq "$runs"); do
            old+=("$(seconds bash -c 'old_road "$1" "$2"' old_road "$build/$program" "$rate")")
            new+=("$(seconds bash -c 'new_road "$1" "$2"' new_road "$method" "$rate")")
        done
        old_median=$(printf '%s\n' "${old[@]}" | median)
        new_median=$(printf '%s\n' "${new[@]}" | median)
        printf '%-8s %-22s %9.2fs %9.2fs %8.1f\n' "$rate" "${program#*/} / $method" "$old_median" "$new_median" \
            "$(awk -v a="$old_median" -v b="$new_median" 'BEGIN { print a / b }')"
    done
done
