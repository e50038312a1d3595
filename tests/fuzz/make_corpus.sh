#!/usr/bin/env bash
# Writes the seed corpora into corpus/, the same files on every run. A
# converter's seed's first byte is where its input starts past a 64-byte
# boundary; the rest is that input. The longer encoder seeds fill groups of
# 16 (SSE2) or 32 (AVX2) stretches; most lengths end off a multiple of 64 or
# of 32. The seeds of the recording calls and of dmenc's reading start as
# told where they are written; sox (dependencies/debian.txt's test line) writes
# the sound files.
set -euo pipefail
cd "$(dirname "$0")"

# bytes VALUE...: the byte values given, in decimal.
bytes() { printf "$(printf '\\%03o' "$@")"; }
# repeat VALUE COUNT
repeat() { head -c "$2" /dev/zero | tr '\0' "$(printf '\\%03o' "$1")"; }
# turns COUNT: 127 and -128 in turn, which keeps a stretch's lowest and
# highest starting tracks apart.
turns() {
    printf '\177\200%.0s' $(seq $(($1 / 2)))
    if (($1 % 2)); then bytes 127; fi
}
# ramp FROM COUNT: FROM, FROM + 1, ... as signed values.
ramp() { bytes $(seq "$1" $(($1 + $2 - 1)) | while read -r v; do echo $(((v + 256) % 256)); done); }
# pseudo_random COUNT: the SHA-256 hashes of 1, 2, ... cut to COUNT bytes.
pseudo_random() {
    local left=$1 i=0 take
    while ((left > 0)); do
        i=$((i + 1))
        take=$((left < 32 ? left : 32))
        printf "$(printf '%s' "$i" | sha256sum | cut -c1-$((2 * take)) | sed 's/../\\x&/g')"
        left=$((left - take))
    done
}
# seed DIRECTORY NAME OFFSET: the offset byte, then standard input.
seed() {
    mkdir -p "corpus/$1"
    { bytes "$3"; cat; } >"corpus/$1/$2"
}

encoder_seeds() {
    # Runs at both ends long enough for the tracks of a stretch to meet at them.
    for _ in $(seq 13); do
        repeat 127 300
        repeat 128 300
    done | { cat; repeat 127 300; repeat 128 137; } | seed "$1" extreme_runs_8237 5
    # Pieces as long as a stretch of 32 (192 samples): turns and ramps keep
    # the tracks apart, flat pieces let them meet; so some lanes meet, some
    # not.
    for piece in T F T Z R T F F R T Z T T F R Z F T R R T F Z T T R F Z T F T R T Z F F R T Z T R F T; do
        case $piece in
            T) turns 192 ;;
            F) repeat 0 192 ;;
            Z) repeat 32 192 ;;
            R) ramp -96 192 ;;
        esac
    done | { cat; ramp 120 7; } | seed "$1" patchwork_8263 0
    # A group of 16 stretches of 5 blocks, none of whose tracks meet; too
    # short for 32.
    turns 5157 | seed "$1" turns_5157 33
    # Long enough for 32 stretches of 33 blocks, whose tracks keep apart
    # until the group gives up on its lanes.
    turns 67621 | seed "$1" turns_67621 3
    ramp 0 63 | seed "$1" ramp_63 63
    # Ties at 0, above it and below it.
    bytes 0 0 1 1 255 255 127 128 0 | seed "$1" ties_9 1
    : >"corpus/$1/empty"
}

rm -rf corpus
encoder_seeds pack_fuzz
encoder_seeds round_trip_fuzz
# The same seeds cut into chunks, each by its own first four bytes.
encoder_seeds stream_fuzz
# The least-squares encoder: ties, a tone, the range ends, and lengths about
# the small limits' blocks (128 codes) and checkpoints (512 codes).
bytes 0 0 1 1 255 255 127 128 0 | seed best_fuzz ties_9 1
for k in $(seq 0 599); do
    bytes $((k * 7 % 200 < 100 ? k * 7 % 200 : 200 - k * 7 % 200))
done | seed best_fuzz triangle_600 13
{ repeat 127 300; repeat 128 300; repeat 127 31; } | seed best_fuzz extreme_runs_631 40
pseudo_random 513 | seed best_fuzz pseudo_random_513 7
ramp -64 129 | seed best_fuzz ramp_129 62
repeat 0 2049 | seed best_fuzz silence_2049 3
: >corpus/best_fuzz/empty
# Level wrapping both ways, every byte value, and lengths off a multiple of 32.
repeat 255 130 | seed expand_fuzz rises_130 0
repeat 0 67 | seed expand_fuzz falls_67 7
for _ in $(seq 31); do bytes 15 240; done | { cat; bytes 15; } | seed expand_fuzz nibbles_63 40
bytes $(seq 0 255) | seed expand_fuzz every_byte_256 17
pseudo_random 1000 | seed expand_fuzz pseudo_random_1000 9
bytes 128 | seed expand_fuzz one_byte 62
: >corpus/expand_fuzz/empty
# The recording calls. A seed's first 11 bytes: how the rest becomes floats
# (0: 8-bit times the float of bytes 6 to 9, 1: 16-bit, 2: floats, 3:
# 8-bit), the gain (0 to 192 its quarters of a dB down, then no gain, then
# none), the method (3 past 248), the fault (0 to 8, none past), how short or
# where, the factor, where a special value goes and which (NaN, the
# infinities, the smallest subnormals, the largest and smallest floats,
# 1e-40, -0; none past 9).
# recording NAME ENCODING GAIN METHOD FAULT AMOUNT F0 F1 F2 F3 AT SPECIAL
recording() {
    mkdir -p corpus/recording_fuzz
    { bytes "${@:2}"; cat; } >"corpus/recording_fuzz/$1"
}
# tone COUNT AMPLITUDE: 16-bit samples of a slow sine.
tone() {
    bytes $(awk -v n="$1" -v a="$2" 'BEGIN { for (k = 0; k < n; k++) { v = int(a * sin(k * 0.07)); if (v < 0) v += 65536; printf "%d %d ", v % 256, int(v / 256) } }')
}
tone 300 12000 | recording tone_best_6db 1 24 1 15 0 0 0 0 0 0 15
tone 300 30000 | recording tone_pack_no_gain 1 200 0 15 3 0 0 0 0 0 15
tone 301 800 | recording quiet_tone_recording_48db 1 192 2 15 1 0 0 0 0 0 15
# 8-bit samples of a tiny and of a huge peak.
ramp -60 121 | recording small_peak_0db 0 0 2 15 2 96 66 162 13 0 15
ramp -60 121 | recording huge_peak_12db 0 48 1 15 2 206 151 64 123 0 15
repeat 0 100 | recording silence_3db 3 12 0 15 0 0 0 0 0 0 15
# Peaks so small that their factor overflows a float: 1e-40 and 0 in turn,
# and the smallest subnormal in silence.
for _ in $(seq 40); do bytes 1 0; done | recording tiny_peak_48db 0 192 0 15 0 194 22 1 0 0 15
repeat 0 64 | recording subnormal_peak_0db 3 0 1 15 0 0 0 0 0 5 3
# Each fault given to every call, on one recording.
for fault in 0 1 2 3 4 5 6 7 8; do
    for amount in 0 9; do
        pseudo_random 160 | recording "fault_${fault}_$amount" 3 40 $((fault % 3)) "$fault" "$amount" 0 0 0 0 0 15
    done
done
# Not finite, a gain and a method that are none, too short.
pseudo_random 200 | recording nan_floats 2 8 1 15 0 0 0 0 0 17 0
pseudo_random 64 | recording infinity 3 200 0 15 0 0 0 0 0 3 1
ramp -30 60 | recording overflowing_factor 0 4 0 15 0 255 255 127 127 0 15
pseudo_random 80 | recording stray_gain 3 248 0 15 0 0 0 0 0 0 15
pseudo_random 80 | recording stray_method 3 20 250 15 0 0 0 0 0 0 15
bytes 10 20 30 40 50 60 70 | recording seven_samples 3 0 1 15 0 0 0 0 0 0 15
bytes 1 2 >corpus/recording_fuzz/two_bytes
: >corpus/recording_fuzz/empty
# dmenc's reading: a byte that chooses the rate (of 8000, 11025, 16000,
# 22050, 32000, 44100, 48000, 96000: its value modulo 8), the channel (0 for
# their mean, then 1 to 3: its value / 8 modulo 4) and the search's method
# (/ 32 modulo 4: DMPACK's rule, DMBEST, the recording's own, DMPACK's rule),
# then a short file of each format that sox writes the same on every run.
# sound NAME CHOICE SOX_OPTIONS...: the file that sox makes of a chord of
# 440 and 660 Hz, 10 ms long, in those options' format.
sound() {
    local name=$1 choice=$2 made
    shift 2
    mkdir -p corpus/sound_file_fuzz
    made=$(mktemp -d)
    sox -R -D -n --comment "" "$@" "$made/$name" synth 0.01 sine 440 sine 660 remix -
    { bytes "$choice"; cat "$made/$name"; } >"corpus/sound_file_fuzz/$name"
    rm -r "$made"
}
sound pcm16_8000.wav 0 -r 8000 -b 16 -c 1
sound float_22050.wav 35 -r 22050 -e floating-point -b 32 -c 1
sound unsigned8_1000.wav 71 -r 1000 -b 8 -e unsigned -c 1
sound stereo_44100.aiff 13 -r 44100 -b 16 -c 2
sound mulaw_11025.au 66 -r 11025 -e mu-law -c 1
sound three_channels_16000.flac 26 -r 16000 -b 16 -c 3
# Cut short of what its header says, and bytes of no format.
sound pcm16_48000.wav 4 -r 48000 -b 16 -c 1
head -c 300 corpus/sound_file_fuzz/pcm16_48000.wav >corpus/sound_file_fuzz/cut_short_48000.wav
rm corpus/sound_file_fuzz/pcm16_48000.wav
{ bytes 1; printf 'RIFF    WAVEfmt not a sound file\n'; } >corpus/sound_file_fuzz/not_a_sound
: >corpus/sound_file_fuzz/empty
