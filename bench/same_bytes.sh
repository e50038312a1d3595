#!/usr/bin/env bash
# Measures which builds of dmenc give the native dmenc's stream byte for
# byte, its gain and its printed figures: each build's dmenc as its own
# emulator starts it (qemu-user, Wine, Node as npx does), and the npm
# package's readRecording and search. The recordings: speech (the sentence
# the repository ships), music (the recording benchmark's song, cut short)
# and effects (a sweep, bursts of noise, clicks), each made by sox at
# 44100 and 48000 Hz in stereo as WAV, AIFF, FLAC, Ogg Vorbis and MP3, and
# at 48000 Hz as Opus (dmenc's staircase of it, as sox writes no Opus).
# Each is encoded at 8000, 11025, 22050, 44100 and 48000 Hz by each encoder,
# its gain searched.
#
#   bench/same_bytes.sh [NATIVE_BUILD] [BUILD...]
#
# NATIVE_BUILD defaults to build, the BUILDs to those of build-aarch64,
# build-i686, build-windows and build-wasm that are built (a WebAssembly
# build gives two: npx dmenc and readRecording). It prints, for each build
# and kind of input, how many cases give the native stream and line, how
# many its gain, and how far the SNR strays; then each case whose stream
# differs, by build, rate and encoder. RATES and ENCODERS (words between
# spaces) take fewer; CASES=FILE also keeps every case there, a line each. Needs sox (Debian: sox, libsox-fmt-mp3) and node for
# the WebAssembly build.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "${1:-build}" && pwd)
shift || true
builds=("$@")
if [ ${#builds[@]} = 0 ]; then
    for name in aarch64 i686 windows wasm; do
        [ -f "build-$name/bench/dmenc_command.txt" ] && builds+=("build-$name")
    done
fi
for k in "${!builds[@]}"; do
    builds[k]=$(cd "${builds[k]}" && pwd)
done
# shellcheck source=bench/shared.sh
. "$source_dir/bench/shared.sh"
command_of "$native"
native_dmenc=("${words[@]}")

work=$(mktemp -d "${TMPDIR:-/tmp}/dm-same-bytes.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/made"
cd "$work"

# The recordings at each rate of their own, in each format.
for source_rate in 44100 48000; do
    wide="-r $source_rate -c 2 -b 16"
    # shellcheck disable=SC2086
    {
        sox -R "$source_dir/tests/data/sentence.wav" $wide made/speech.wav
        "$source_dir/bench/make_song.sh" made/music.wav 4 "$source_rate"
        sox -R -n $wide made/sweep.wav synth 1.5 sine 60/15000 gain -3
        sox -R -n $wide made/bursts.wav synth 1.5 whitenoise tremolo 3 100 gain -6
        sox -R -n $wide made/clicks.wav synth 1.5 square 6 vol 0.5 highpass 3000 gain -n -2
    }
    for signal in speech music sweep bursts clicks; do
        name=in/$signal-$source_rate
        cp "made/$signal.wav" "$name-wav.wav"
        sox -R "made/$signal.wav" -b 24 "$name-aiff.aiff"
        sox -R "made/$signal.wav" "$name-flac.flac"
        sox -R "made/$signal.wav" "$name-ogg.ogg"
        sox -R "made/$signal.wav" "$name-mp3.mp3"
        if [ "$source_rate" = 48000 ]; then
            "${native_dmenc[@]}" -q -f -r 48000 --gain=none -o made/staircase.dm --preview="$name-opus.opus" \
                "made/$signal.wav"
        fi
    done
done
inputs=(in/*)
read -r -a rates <<<"${RATES:-8000 11025 22050 44100 48000}"
read -r -a encoders <<<"${ENCODERS:-pack samples recording}"

# run_door NAME COMMAND...: every input at every rate by every encoder, the
# streams into out/NAME/RATE-ENCODER/ and the lines into its .txt beside.
run_door() {
    local door=$1 rate encoder
    shift
    for rate in "${rates[@]}"; do
        for encoder in "${encoders[@]}"; do
            local out=out/$door/$rate-$encoder
            mkdir -p "$out"
            if [ "$1" = read_and_search ]; then
                node "$source_dir/bench/read_and_search.mjs" "$2" "$rate" "$encoder" "$out" "${inputs[@]}" 2>"$out.txt"
            else
                "$@" -f -r "$rate" --encoder="$encoder" --output-dir="$out" "${inputs[@]}" 2>"$out.txt"
            fi
        done
    done
}

doors=(native)
run_door native "${native_dmenc[@]}" &
for build in "${builds[@]}"; do
    command_of "$build"
    case "${words[*]}" in
        *qemu-*) door=$(basename "${words[0]}") ;;
        *wine*) door=wine ;;
        *dmenc.mjs) door=npx ;;
        *) door=$(basename "$build") ;;
    esac
    doors+=("$door")
    run_door "$door" "${words[@]}" &
    if [ "$door" = npx ]; then
        doors+=(readRecording)
        run_door readRecording read_and_search "$(dirname "$(dirname "${words[-1]}")")" &
    fi
done
wait

# A line's gain and SNR, a tab between.
figures() { sed -E 's/.*gain (none|[-0-9.]+)( dB)?, SNR ([-0-9.inf]+).*/\1\t\3/' <<<"$1"; }

# Every case: door, signal, source rate, format, rate, encoder, whether the
# stream and the line are the native one's, the gains, the SNRs.
cases=$work/cases.tsv
for door in "${doors[@]:1}"; do
    for rate in "${rates[@]}"; do
        for encoder in "${encoders[@]}"; do
            run=$rate-$encoder
            for input in "${inputs[@]}"; do
                file=$(basename "$input")
                stem=${file%.*}
                IFS=- read -r signal source_rate format <<<"$stem"
                same_stream=no
                cmp -s "out/native/$run/$stem.dm" "out/$door/$run/$stem.dm" && same_stream=yes
                native_line=$(grep -F "$file': " "out/native/$run.txt" | grep ' Hz, ' | sed "s/^.*': //")
                door_line=$(grep -F "$file': " "out/$door/$run.txt" | grep ' Hz, ' | sed "s/^.*': //" | tr -d '\r')
                [ -n "$door_line" ] || { echo "$door printed no line for $file at $run" >&2; exit 1; }
                same_line=no
                [ "$native_line" = "$door_line" ] && same_line=yes
                printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$door" "$signal" "$source_rate" "$format" \
                    "$rate" "$encoder" "$same_stream" "$same_line" "$(figures "$native_line")" "$(figures "$door_line")"
            done
        done
    done
done >"$cases"
[ -z "${CASES:-}" ] || cp "$cases" "$CASES"

# A case's kind: lossless or lossy, at its own rate or resampled.
awk -F'\t' '
    function kind() { return ($4 ~ /wav|aiff|flac/ ? "lossless" : "lossy") ($3 == $5 ? ", own rate" : ", resampled") }
    {
        key = $1 SUBSEP kind()
        if (!($1 in seen)) { seen[$1]; builds[++count] = $1 }
        cases[key]++
        streams[key] += $7 == "yes"
        lines[key] += $8 == "yes"
        gains[key] += $9 == $11
        if ($10 !~ /inf/ && $12 !~ /inf/) {
            apart = $10 - $12
            if (apart < 0) apart = -apart
            if (apart > most[key]) most[key] = apart
        }
    }
    END {
        printf "%-14s %-22s %6s %8s %8s %8s %10s\n", "build", "input", "cases", "stream", "line", "gain", "SNR apart"
        split("lossless, own rate|lossless, resampled|lossy, own rate|lossy, resampled", kinds, "|")
        for (b = 1; b <= count; ++b) {
            for (k = 1; k <= 4; ++k) {
                key = builds[b] SUBSEP kinds[k]
                if (key in cases) {
                    printf "%-14s %-22s %6d %8d %8d %8d %7.2f dB\n", builds[b], kinds[k], cases[key], streams[key],
                        lines[key], gains[key], most[key]
                }
            }
        }
    }' "$cases"
echo
echo "Streams that differ (build, source rate, format, rate, encoder: signals):"
awk -F'\t' '$7 == "no" {
        key = $1 " " $3 " " $4 " " $5 " " $6
        if (!(key in seen)) order[++keys] = key
        seen[key] = seen[key] " " $2 " (gain " $9 "/" $11 ", SNR " $10 "/" $12 ")"
    }
    END { for (k = 1; k <= keys; ++k) print "  " order[k] ":" seen[order[k]]; if (keys == 0) print "  none" }' "$cases"
