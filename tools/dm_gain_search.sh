#!/usr/bin/env bash
# Finds the volume at which a recording comes out best through DMPACK or
# DMBEST: tries no gain and every peak from 0 to -42 dB (sox's gain -n),
# packs, expands and measures each with dm_quality, and keeps the highest SNR.
# No gain is tried first and a gain must beat it, so the result is never
# worse than doing nothing. Writes the chosen sample file and its stream and
# prints the gain and the SNR.
#
#   tools/dm_gain_search.sh [-b BUILD_DIR] [-j JOBS] DMPACK|DMBEST <recording> <rate> <sample file> <stream file>
#
# The recording is anything sox reads; the sample file is made as the
# audio guide's recipe makes it (docs/audio_guide.md), so the gain printed
# gives the same bytes there. Uses the programs and dm_quality of BUILD_DIR
# (default build/), JOBS runs at a time (default: the processors).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage="Usage: tools/dm_gain_search.sh [-b BUILD_DIR] [-j JOBS] DMPACK|DMBEST <recording> <rate> <sample file> <stream file>"

fail() {
    echo "$*" >&2
    exit 1
}

build="$root/build"
jobs="$(nproc)"
while getopts "b:j:" option; do
    case "$option" in
    b) build="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    *) fail "$usage" ;;
    esac
done
shift $((OPTIND - 1))
[ $# -eq 5 ] || fail "$usage"
encoder="$1" recording="$2" rate="$3" samples_out="$4" stream_out="$5"

case "$encoder" in
DMPACK) encoder_path="$build/encoder/DMPACK" ;;
DMBEST) encoder_path="$build/best_encoder/DMBEST" ;;
*) fail "The encoder must be DMPACK or DMBEST, not '$encoder'."$'\n'"$usage" ;;
esac
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || fail "The number of jobs must be a whole number above 0, not '$jobs'."
[[ "$rate" =~ ^[1-9][0-9]{0,8}$ ]] || fail "The rate must be a whole number of samples per second above 0, not '$rate'."
for program in "$encoder_path" "$build/decoder/DMEXPAND" "$build/tools/dm_quality"; do
    [ -x "$program" ] || fail "No program '$program': build it first (cmake --workflow --preset test), or give the build with -b."
done
[ -f "$recording" ] || fail "Unable to open the recording '$recording'."
# The outputs are written last, over whatever they name: never over the
# recording, and not at all where either cannot be.
for output in "$samples_out" "$stream_out"; do
    if [ "$output" -ef "$recording" ]; then
        fail "The output '$output' is the recording."
    fi
    [ ! -d "$output" ] || fail "The output '$output' is a folder."
    [ -d "$(dirname "$output")" ] || fail "The folder of the output '$output' does not exist."
done
if [ "$samples_out" -ef "$stream_out" ] || [ "$samples_out" = "$stream_out" ]; then
    fail "The sample file and the stream are the same file."
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Decoded and resampled once, at sox's own precision and with every channel:
# the recipe's single sox line resamples, sets the gain and mixes down in
# that order, and this gives its bytes.
if ! sox -V1 -D "$recording" -t wav -e signed-integer -b 32 -r "$rate" "$work/wide.wav" rate "$rate" 2>"$work/sox.err"; then
    fail "sox cannot make the recording '$recording' into samples at $rate Hz: $(cat "$work/sox.err")"
fi
count="$(soxi -s "$work/wide.wav")"
if [ "$count" -lt 8 ]; then
    fail "The recording '$recording' gives $count samples at $rate Hz: fewer than 8 have no step code."
fi

# One try: the sample file at that gain, its stream, and the SNR on the
# first line of its .snr file.
try() {
    local gain="$1" base="$work/$1"
    local effects=()
    [ "$gain" = none ] || effects=(gain -n "$gain")
    {
        sox -V1 -D "$work/wide.wav" -t raw -e signed-integer -b 8 -c 1 "$base.raw" "${effects[@]}" &&
            "$encoder_path" "$base.raw" "$base.dm" >/dev/null &&
            "$build/decoder/DMEXPAND" "$base.dm" "$base.staircase" &&
            "$build/tools/dm_quality" "$base.raw" "$base.staircase" | sed -n 's/^SNR: \(.*\) dB$/\1/p' >"$base.snr"
    } 2>"$base.err" || {
        echo "At gain $gain: $(cat "$base.err")" >"$work/failure"
        return 1
    }
    rm -f "$base.staircase"
}
export -f try
export work encoder_path build

gains=(none)
for ((gain = 0; gain >= -42; gain--)); do
    gains+=("$gain")
done
if ! printf '%s\0' "${gains[@]}" | xargs -0 -n 1 -P "$jobs" bash -c 'set -euo pipefail; try "$1"' try; then
    fail "$(cat "$work/failure" 2>/dev/null || echo "A try failed.")"
fi

# In order of trying, a gain must do strictly better to be kept.
best=none
for gain in "${gains[@]}"; do
    if LC_ALL=C awk -v a="$(cat "$work/$gain.snr")" -v b="$(cat "$work/$best.snr")" '
        function value(x) { return x == "inf" ? 1e300 : x == "-inf" ? -1e300 : x + 0 }
        BEGIN { exit !(value(a) > value(b)) }'; then
        best="$gain"
    fi
done

{ cat "$work/$best.raw" >"$samples_out"; } 2>"$work/write.err" ||
    fail "Unable to write the sample file '$samples_out': $(cat "$work/write.err")"
{ cat "$work/$best.dm" >"$stream_out"; } 2>"$work/write.err" ||
    fail "Unable to write the stream '$stream_out': $(cat "$work/write.err")"
if [ "$best" = none ]; then
    echo "Gain: none"
else
    echo "Gain: $best dB"
fi
echo "SNR: $(cat "$work/$best.snr") dB"
echo "Untreated SNR: $(cat "$work/none.snr") dB"
