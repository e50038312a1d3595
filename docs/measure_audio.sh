#!/usr/bin/env bash
# Measures how well real recordings survive DMPACK and DMEXPAND: every
# recording below, at four sample rates, prepared by each sox chain, packed,
# expanded and compared by tools/dm_quality. Writes one line per run to
# docs/audio_measurements.tsv and prints the tables of docs/audio_guide.md.
#
#   docs/measure_audio.sh [BUILD_DIR]
#
# Needs sox and the Debian packages that hold the recordings: alsa-utils,
# sound-theme-freedesktop, oxygen-sounds, asterisk-core-sounds-en-wav,
# freedink-data, drascula-music. Uses DMPACK, DMEXPAND and dm_quality from
# BUILD_DIR (default build/). Not run by the test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
export DMPACK="$build/encoder/DMPACK" DMEXPAND="$build/decoder/DMEXPAND" DM_QUALITY="$build/tools/dm_quality"
output="$root/docs/audio_measurements.tsv"

# name, kind, file, sox effects that pick the stretch measured.
recordings=(
    "alsa-front-center|speech|/usr/share/sounds/alsa/Front_Center.wav|"
    "alsa-rear-right|speech|/usr/share/sounds/alsa/Rear_Right.wav|"
    "freedesktop-front-left|speech|/usr/share/sounds/freedesktop/stereo/audio-channel-front-left.oga|"
    "asterisk-demo-congrats|speech|/usr/share/asterisk/sounds/en_US_f_Allison/demo-congrats.wav|trim 0 10"
    "drascula-track2|music|/usr/share/scummvm/drascula/audio/track2.ogg|trim 30 10"
    "dink-1|music|/usr/share/games/dink/dink/Sound/1.ogg|trim 20 10"
    "oxygen-log-in-long|music|/usr/share/sounds/Oxygen-Sys-Log-In-Long.ogg|trim 0 10"
    "dink-sword2|effect|/usr/share/games/dink/dink/Sound/sword2.wav|"
    "dink-punch|effect|/usr/share/games/dink/dink/Sound/punch.wav|"
    "freedesktop-bell|effect|/usr/share/sounds/freedesktop/stereo/bell.oga|"
    "freedesktop-dialog-warning|effect|/usr/share/sounds/freedesktop/stereo/dialog-warning.oga|"
    "oxygen-trash-emptied|effect|/usr/share/sounds/Oxygen-Sys-Trash-Emptied.ogg|"
)
rates=(8000 11025 22050 44100)

# name, level effects (also applied to the reference), shaping effects, and
# whether sox dithers its 8-bit output. The level effects set the volume the
# staircase is judged at; the shaping ones change the signal itself.
recipes=("none|||" "dither|||dither")
for gain in -3 -6 -9 -12 -15 -18 -21 -24 -27 -30; do
    recipes+=("gain $gain|gain -n $gain|||")
done
for cut in 4000 3000 2000 1500 1000 700 500; do
    recipes+=("low-pass $cut||sinc -$cut|")
    for gain in -6 -12 -15 -18 -21 -24 -27 -30; do
        recipes+=("low-pass $cut, gain $gain|gain -n $gain|sinc -$cut|")
    done
done
recipes+=("compand|gain -n -1|compand 0.01,0.2 -60,-40,-30,-15,0,-10 -5|")
for gain in -12 -18 -24; do
    recipes+=("low-pass 1000, compand, gain $gain|gain -n $gain|sinc -1000 compand 0.01,0.2 -60,-40,-30,-15,0,-10 -5|")
    recipes+=("low-pass 1000, gain $gain, dither|gain -n $gain|sinc -1000|dither")
done

# The recommended recipes: the peak at G + 10 log10(r / 44100) dB, G = -15
# for speech, -12 for music and -18 for effects, to the nearest dB
# (docs/audio_guide.md).
recipe_gain() { awk -v g="$1" -v r="$2" 'BEGIN { printf "%.0f", g + 10 * log(r / 44100) / log(10) }'; }

# One run: prints name, kind, rate, recipe, SNR in dB against the reference
# (the recording at the recipe's volume, undithered and unshaped), overload in
# % against the samples DMPACK was given.
measure() {
    local name="$1" kind="$2" file="$3" pick="$4" rate="$5" recipe="$6" level="$7" shape="$8" dither="$9"
    local work
    work="$(mktemp -d)"
    local raw=(-t raw -e signed-integer -b 8 -c 1 -r "$rate")
    # shellcheck disable=SC2086 # the effects are lists of words
    sox -R -D "$file" "${raw[@]}" "$work/reference.raw" $pick rate "$rate" $level
    # -R: the same dither on every run, so that the table can be made again.
    local no_dither=-D
    [ "$dither" = dither ] && no_dither=
    # shellcheck disable=SC2086
    sox -R $no_dither "$file" "${raw[@]}" "$work/samples.raw" $pick rate "$rate" $level $shape
    "$DMPACK" "$work/samples.raw" "$work/stream.dm" >/dev/null
    "$DMEXPAND" "$work/stream.dm" "$work/staircase.raw"
    local snr overload
    snr="$("$DM_QUALITY" "$work/reference.raw" "$work/staircase.raw" | sed -n 's/^SNR: \(.*\) dB$/\1/p')"
    overload="$("$DM_QUALITY" "$work/samples.raw" "$work/staircase.raw" | sed -n 's/^Overload: \(.*\) %$/\1/p')"
    rm -rf "$work"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$kind" "$rate" "$recipe" "$snr" "$overload"
}
export -f measure

jobs() {
    local recording rate recipe
    for recording in "${recordings[@]}"; do
        IFS='|' read -r name kind file pick <<<"$recording"
        for rate in "${rates[@]}"; do
            for recipe in "${recipes[@]}" "speech recipe|gain -n $(recipe_gain -15 "$rate")||" \
                "music recipe|gain -n $(recipe_gain -12 "$rate")||" \
                "effect recipe|gain -n $(recipe_gain -18 "$rate")||"; do
                IFS='|' read -r label level shape dither <<<"$recipe"
                # sox refuses a cut at or above half the rate.
                if [[ "$shape" =~ sinc\ -([0-9]+) ]] && ((2 * BASH_REMATCH[1] >= rate)); then
                    continue
                fi
                printf '%s\0' "$name" "$kind" "$file" "$pick" "$rate" "$label" "$level" "$shape" "$dither"
            done
        done
    done
}
{
    printf 'recording\tkind\trate\trecipe\tsnr_db\toverload_pct\n'
    jobs | xargs -0 -n 9 -P "$(nproc)" bash -c 'set -euo pipefail; measure "$@"' measure | LC_ALL=C sort -t$'\t' -k1,1 -k3,3n -k4,4
} >"$output"
echo "$output: $(($(wc -l <"$output") - 1)) runs"
"$root/docs/audio_tables.sh" "$output"
