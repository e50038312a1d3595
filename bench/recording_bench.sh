#!/usr/bin/env bash
# Times dmenc's gain search on a 3-minute 44100 Hz stereo song beside the
# road it replaced, one command after another on one core: sox decodes and
# resamples the song once, then for no gain and each peak from 0 to -42 dB
# sox makes the sample file, the encoder packs it, DMEXPAND expands it and
# dm_quality measures it. Both with DMPACK's rule and with the least-squares
# encoder (DMBEST on the old road, the encoder against the recording in
# dmenc), searched at 44100 Hz and at 8000 Hz. Then dmenc with one thread
# beside 8 on 8 cores, which share the song's gain search, at 44100 Hz, and
# on a 60-minute song with the least-squares encoder, with its peak memory.
#
#   bench/recording_bench.sh [BUILD_DIR] [CORE] [CORES]   defaults: build, 0, 0-7
#
# RUNS (default 3) runs of each; the medians and their ratios are printed.
# SONG_SECONDS (default 180) and LONG_SECONDS (default 3600) set the songs'
# lengths. Needs sox (Debian: sox), time (Debian: time) and about 2 GB of
# temporary disk.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
core=${2:-0}
cores=${3:-0-7}
runs=${RUNS:-3}
song_seconds=${SONG_SECONDS:-180}
long_seconds=${LONG_SECONDS:-3600}
dmenc=$build/sound_files/dmenc
for program in "$dmenc" "$build/encoder/DMPACK" "$build/best_encoder/DMBEST" "$build/decoder/DMEXPAND" \
    "$build/tools/dm_quality"; do
    [ -x "$program" ] || { echo "No program $program: build it first." >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dm-recording-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

make_song=$(dirname "$0")/make_song.sh
song=$work/song.wav
"$make_song" "$song" "$song_seconds"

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

# shellcheck source=bench/shared.sh
. "$(dirname "$0")/shared.sh"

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
        read -r old_median new_median faster < <(medians_and_ratio old new)
        printf '%-8s %-22s %9.2fs %9.2fs %8.1f\n' "$rate" "${program#*/} / $method" "$old_median" "$new_median" "$faster"
    done
done

# dmenc_threads SONG METHOD THREADS: prints "seconds peak_KiB" of one run on
# as many cores, and keeps the stream beside the song, named by the threads.
dmenc_threads() {
    local run_on=$core
    [ "$3" = 1 ] || run_on=$cores
    local took
    took=$(on_cores "$run_on" "$dmenc" -q -f -j "$3" -r 44100 --encoder="$2" -o "$1.$3.dm" "$1")
    echo "$took $(cat "$work/peak")"
}

# threads_row LABEL SONG METHOD: the medians of 1 and 8 threads, their ratio
# and peak memory, after checking that both wrote the same stream.
threads_row() {
    local one=() eight=() one_peak eight_peak took
    for _ in $(seq "$runs"); do
        read -r took one_peak < <(dmenc_threads "$2" "$3" 1)
        one+=("$took")
        read -r took eight_peak < <(dmenc_threads "$2" "$3" 8)
        eight+=("$took")
        cmp -s "$2.1.dm" "$2.8.dm" || { echo "dmenc -j 1 and -j 8 wrote different streams of $2" >&2; exit 1; }
    done
    local one_median eight_median faster
    read -r one_median eight_median faster < <(medians_and_ratio one eight)
    printf '%-30s %9.2fs %9.2fs %8.1f %8d %8d\n' "$1" "$one_median" "$eight_median" "$faster" \
        $((one_peak / 1024)) $((eight_peak / 1024))
}

echo
printf '%-30s %10s %10s %8s %8s %8s\n' "dmenc at 44100 Hz" "-j 1" "-j 8" "x faster" "MiB, 1" "MiB, 8"
threads_row "song, --encoder=pack" "$song" pack
threads_row "song, --encoder=recording" "$song" recording
long_song=$work/long.wav
"$make_song" "$long_song" "$long_seconds"
long_length="$((long_seconds / 60))-minute"
[ $((long_seconds % 60)) = 0 ] || long_length="$long_seconds-second"
threads_row "$long_length song, --encoder=recording" "$long_song" recording
