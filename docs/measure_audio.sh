#!/usr/bin/env bash
# Measures how well real recordings survive DMPACK or DMBEST and DMEXPAND:
# every recording below, at four sample rates, prepared by each sox chain,
# packed, expanded and compared by tools/dm_quality, and the gain that
# tools/dm_gain_search.sh finds for it. Writes one line per run to
# docs/audio_measurements.tsv and prints the tables of docs/audio_guide.md.
#
#   docs/measure_audio.sh [-j JOBS] [BUILD_DIR]
#
# Needs sox and the Debian packages that hold the recordings: alsa-utils,
# sound-theme-freedesktop, oxygen-sounds, asterisk-core-sounds-en-wav,
# freedink-data, drascula-music. Uses DMPACK, DMBEST, DMEXPAND and
# dm_quality from BUILD_DIR (default build/), JOBS runs at a time (default:
# the processors). Not run by the test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
parallel="$(nproc)"
while getopts "j:" option; do
    case "$option" in
    j) parallel="$OPTARG" ;;
    *) echo "Usage: docs/measure_audio.sh [-j JOBS] [BUILD_DIR]" >&2 && exit 1 ;;
    esac
done
shift $((OPTIND - 1))
build="$(cd "${1:-$root/build}" && pwd)"
export BUILD="$build" DMEXPAND="$build/decoder/DMEXPAND" DM_QUALITY="$build/tools/dm_quality"
export GAIN_SEARCH="$root/tools/dm_gain_search.sh"
export DMPACK="$build/encoder/DMPACK" DMBEST="$build/best_encoder/DMBEST"
output="$root/docs/audio_measurements.tsv"

# name, set, kind, file, sox effects that pick the stretch measured. The
# guide's recordings are measured through every chain; the new ones, which
# the recipe's gains were not fitted to, untreated, with the recipe of their
# kind and with the gain search only.
recordings=(
    "alsa-front-center|guide|speech|/usr/share/sounds/alsa/Front_Center.wav|"
    "alsa-rear-right|guide|speech|/usr/share/sounds/alsa/Rear_Right.wav|"
    "freedesktop-front-left|guide|speech|/usr/share/sounds/freedesktop/stereo/audio-channel-front-left.oga|"
    "asterisk-demo-congrats|guide|speech|/usr/share/asterisk/sounds/en_US_f_Allison/demo-congrats.wav|trim 0 10"
    "drascula-track2|guide|music|/usr/share/scummvm/drascula/audio/track2.ogg|trim 30 10"
    "dink-1|guide|music|/usr/share/games/dink/dink/Sound/1.ogg|trim 20 10"
    "oxygen-log-in-long|guide|music|/usr/share/sounds/Oxygen-Sys-Log-In-Long.ogg|trim 0 10"
    "dink-sword2|guide|effect|/usr/share/games/dink/dink/Sound/sword2.wav|"
    "dink-punch|guide|effect|/usr/share/games/dink/dink/Sound/punch.wav|"
    "freedesktop-bell|guide|effect|/usr/share/sounds/freedesktop/stereo/bell.oga|"
    "freedesktop-dialog-warning|guide|effect|/usr/share/sounds/freedesktop/stereo/dialog-warning.oga|"
    "oxygen-trash-emptied|guide|effect|/usr/share/sounds/Oxygen-Sys-Trash-Emptied.ogg|"
    "alsa-front-left|new|speech|/usr/share/sounds/alsa/Front_Left.wav|"
    "freedesktop-rear-right|new|speech|/usr/share/sounds/freedesktop/stereo/audio-channel-rear-right.oga|"
    "asterisk-all-circuits-busy|new|speech|/usr/share/asterisk/sounds/en_US_f_Allison/all-circuits-busy-now.wav|"
    "asterisk-call-waiting|new|speech|/usr/share/asterisk/sounds/en_US_f_Allison/call-waiting.wav|"
    "freedesktop-phone-incoming-call|new|music|/usr/share/sounds/freedesktop/stereo/phone-incoming-call.oga|"
    "freedesktop-complete|new|music|/usr/share/sounds/freedesktop/stereo/complete.oga|"
    "oxygen-phone-ring|new|music|/usr/share/sounds/Oxygen-Im-Phone-Ring.ogg|"
    "oxygen-k3b-finish-success|new|music|/usr/share/sounds/Oxygen-K3B-Finish-Success.ogg|"
    "drascula-track5|new|music|/usr/share/scummvm/drascula/audio/track5.ogg|trim 30 10"
    "freedesktop-camera-shutter|new|effect|/usr/share/sounds/freedesktop/stereo/camera-shutter.oga|"
    "freedesktop-trash-empty|new|effect|/usr/share/sounds/freedesktop/stereo/trash-empty.oga|"
    "freedesktop-device-added|new|effect|/usr/share/sounds/freedesktop/stereo/device-added.oga|"
    "dink-arrow|new|effect|/usr/share/games/dink/dink/Sound/arrow.wav|"
    "oxygen-window-close|new|effect|/usr/share/sounds/Oxygen-Window-Close.ogg|"
)
rates=(8000 11025 22050 44100)

# name, level effects (also applied to the reference), shaping effects, and
# whether sox dithers its 8-bit output. The level effects set the volume the
# staircase is judged at; the shaping ones change the signal itself.
recipes=("none|||" "dither|||dither")
gains=()
for gain in -3 -6 -9 -12 -15 -18 -21 -24 -27 -30; do
    gains+=("gain $gain|gain -n $gain||")
done
recipes+=("${gains[@]}")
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
declare -A rule=([speech]=-15 [music]=-12 [effect]=-18)

# One run: prints name, set, kind, rate, encoder, recipe, SNR in dB against
# the reference (the recording at the recipe's volume, undithered and
# unshaped), overload in % against the samples the encoder was given, and
# the gain that the search chose ("-" for the other recipes).
measure() {
    local name="$1" set="$2" kind="$3" file="$4" pick="$5" rate="$6" encoder="$7" recipe="$8" level="$9" shape="${10}" dither="${11}"
    local work
    work="$(mktemp -d)"
    local raw=(-t raw -e signed-integer -b 8 -c 1 -r "$rate")
    local gain=- snr overload
    if [ "$recipe" = search ]; then
        local recording="$file"
        if [ -n "$pick" ]; then
            # shellcheck disable=SC2086 # the effects are lists of words
            sox -D "$file" -t wav -e signed-integer -b 32 "$work/picked.wav" $pick
            recording="$work/picked.wav"
        fi
        gain="$("$GAIN_SEARCH" -b "$BUILD" -j 1 "$encoder" "$recording" "$rate" "$work/samples.raw" "$work/stream.dm" |
            sed -n 's/^Gain: \([^ ]*\).*$/\1/p')"
        cp "$work/samples.raw" "$work/reference.raw"
    else
        # shellcheck disable=SC2086
        sox -R -D "$file" "${raw[@]}" "$work/reference.raw" $pick rate "$rate" $level
        # -R: the same dither on every run, so that the table can be made again.
        local no_dither=-D
        [ "$dither" = dither ] && no_dither=
        # shellcheck disable=SC2086
        sox -R $no_dither "$file" "${raw[@]}" "$work/samples.raw" $pick rate "$rate" $level $shape
        "${!encoder}" "$work/samples.raw" "$work/stream.dm" >/dev/null
    fi
    "$DMEXPAND" "$work/stream.dm" "$work/staircase.raw"
    snr="$("$DM_QUALITY" "$work/reference.raw" "$work/staircase.raw" | sed -n 's/^SNR: \(.*\) dB$/\1/p')"
    overload="$("$DM_QUALITY" "$work/samples.raw" "$work/staircase.raw" | sed -n 's/^Overload: \(.*\) %$/\1/p')"
    rm -rf "$work"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$set" "$kind" "$rate" "$encoder" "$recipe" "$snr" "$overload" "$gain"
}
export -f measure

jobs() {
    local recording rate recipe encoder kind_recipe
    for recording in "${recordings[@]}"; do
        IFS='|' read -r name set kind file pick <<<"$recording"
        for rate in "${rates[@]}"; do
            kind_recipe="$kind recipe|gain -n $(recipe_gain "${rule[$kind]}" "$rate")||"
            for encoder in DMPACK DMBEST; do
                local chains=("none|||" "$kind_recipe" "search|||")
                if [ "$set" = guide ] && [ "$encoder" = DMPACK ]; then
                    chains=("${recipes[@]}" "speech recipe|gain -n $(recipe_gain -15 "$rate")||"
                        "music recipe|gain -n $(recipe_gain -12 "$rate")||"
                        "effect recipe|gain -n $(recipe_gain -18 "$rate")||" "search|||")
                elif [ "$set" = guide ]; then
                    chains=("none|||" "${gains[@]}" "$kind_recipe" "search|||")
                fi
                for recipe in "${chains[@]}"; do
                    IFS='|' read -r label level shape dither <<<"$recipe"
                    # sox refuses a cut at or above half the rate.
                    if [[ "$shape" =~ sinc\ -([0-9]+) ]] && ((2 * BASH_REMATCH[1] >= rate)); then
                        continue
                    fi
                    printf '%s\0' "$name" "$set" "$kind" "$file" "$pick" "$rate" "$encoder" "$label" "$level" "$shape" "$dither"
                done
            done
        done
    done
}
{
    printf 'recording\tset\tkind\trate\tencoder\trecipe\tsnr_db\toverload_pct\tgain_found\n'
    jobs | xargs -0 -n 11 -P "$parallel" bash -c 'set -euo pipefail; measure "$@"' measure |
        LC_ALL=C sort -t$'\t' -k1,1 -k4,4n -k5,5 -k6,6
} >"$output"
echo "$output: $(($(wc -l <"$output") - 1)) runs"
"$root/docs/audio_tables.sh" "$output"
