#!/usr/bin/env bash
# Measures how well real recordings survive 1-bit delta modulation: every
# recording below, at four sample rates, through dmenc with each encoder,
# untreated and at the gain it searches; and, on the road by hand, prepared
# by each sox chain, packed by DMPACK or DMBEST and expanded by DMEXPAND.
# Every SNR is the staircase's against the recording itself at the volume
# the run sets, before rounding to 8 bits. Writes one line per run to
# docs/audio_measurements.tsv and prints the tables of docs/audio_guide.md.
#
#   docs/measure_audio.sh [-j JOBS] [BUILD_DIR]
#
# Needs sox, python3 and the Debian packages that hold the recordings:
# alsa-utils, sound-theme-freedesktop, oxygen-sounds,
# asterisk-core-sounds-en-wav, freedink-data, drascula-music. Uses dmenc,
# DMPACK, DMBEST and DMEXPAND from BUILD_DIR (default build/), JOBS runs at
# a time (default: the processors). Not run by the test suite.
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
export DMENC="$build/sound_files/dmenc" DMEXPAND="$build/decoder/DMEXPAND"
export DMPACK="$build/encoder/DMPACK" DMBEST="$build/best_encoder/DMBEST"
output="$root/docs/audio_measurements.tsv"
# The stretches that the recordings' sox effects pick, cut once, as floats.
picked="$(mktemp -d)"
trap 'rm -rf "$picked"' EXIT
export PICKED="$picked"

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

# The SNR in dB and the overload in % of a staircase (8-bit levels, the
# first the starting 0) against float targets at full scale 1.0: level k + 1
# is set against target k, as dmenc measures, the targets clamped to the
# levels' range and taken to 1/16 of a level.
export STAIRCASE_MEASURE='
import array, math, sys
targets = array.array("f")
levels = array.array("b")
with open(sys.argv[1], "rb") as file: targets.frombytes(file.read())
with open(sys.argv[2], "rb") as file: levels.frombytes(file.read())
count = 8 * (len(targets) // 8)
signal = noise = overload = 0
for target, level in zip(targets[:count], levels[1:count + 1]):
    target = math.floor(min(max(target * 128, -128.0), 128.0) * 16 + 0.5) / 16
    signal += target * target
    noise += (target - level) ** 2
    overload += abs(target - level) > 1
snr = "inf" if noise == 0 else "-inf" if signal == 0 else f"{10 * math.log10(signal / noise):.2f}"
print(f"{snr}\t{100 * overload / count:.2f}")
'

# One run: prints name, set, kind, rate, encoder, recipe, SNR in dB and
# overload in % against the recording at the volume the run sets, and the
# gain that dmenc chose or was given ("-" for the sox chains). dmenc's
# encoders are "pack" and "recording", its runs "none" and "search".
measure() {
    local name="$1" set="$2" kind="$3" file="$4" pick="$5" rate="$6" encoder="$7" recipe="$8" level="$9" shape="${10}" dither="${11}"
    local gain=- snr overload
    if [ "$encoder" = pack ] || [ "$encoder" = recording ]; then
        local report option=auto
        [ "$recipe" = none ] && option=none
        [ -n "$pick" ] && file="$PICKED/$name.wav"
        report="$("$DMENC" -j 1 -r "$rate" --encoder="$encoder" --gain="$option" -o - -- "$file" 2>&1 >/dev/null)"
        gain="$(sed -n 's/^.*, gain \([^ ,]*\).*$/\1/p' <<<"$report")"
        snr="$(sed -n 's/^.*, SNR \([^ ]*\) dB.*$/\1/p' <<<"$report")"
        overload="$(sed -n 's/^.*, overload \([^ ]*\) %.*$/\1/p' <<<"$report")"
    else
        local work
        work="$(mktemp -d)"
        local raw=(-t raw -e signed-integer -b 8 -c 1 -r "$rate")
        # The recording at the chain's volume, undithered and unshaped.
        # shellcheck disable=SC2086 # the effects are lists of words
        sox -D "$file" -t raw -e floating-point -b 32 -c 1 -r "$rate" "$work/reference.f32" $pick rate "$rate" $level
        # -R: the same dither on every run, so that the table can be made again.
        local no_dither=-D
        [ "$dither" = dither ] && no_dither=
        # shellcheck disable=SC2086
        sox -R $no_dither "$file" "${raw[@]}" "$work/samples.raw" $pick rate "$rate" $level $shape
        "${!encoder}" "$work/samples.raw" "$work/stream.dm" >/dev/null
        "$DMEXPAND" "$work/stream.dm" "$work/staircase.raw"
        IFS=$'\t' read -r snr overload < <(python3 -c "$STAIRCASE_MEASURE" "$work/reference.f32" "$work/staircase.raw")
        rm -rf "$work"
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$set" "$kind" "$rate" "$encoder" "$recipe" "$snr" "$overload" "$gain"
}
export -f measure

jobs() {
    local recording rate recipe encoder kind_recipe
    for recording in "${recordings[@]}"; do
        IFS='|' read -r name set kind file pick <<<"$recording"
        for rate in "${rates[@]}"; do
            for encoder in pack recording; do
                for recipe in none search; do
                    printf '%s\0' "$name" "$set" "$kind" "$file" "$pick" "$rate" "$encoder" "$recipe" "" "" ""
                done
            done
            kind_recipe="$kind recipe|gain -n $(recipe_gain "${rule[$kind]}" "$rate")||"
            for encoder in DMPACK DMBEST; do
                local chains=("$kind_recipe")
                if [ "$set" = guide ] && [ "$encoder" = DMPACK ]; then
                    chains=("${recipes[@]}" "speech recipe|gain -n $(recipe_gain -15 "$rate")||"
                        "music recipe|gain -n $(recipe_gain -12 "$rate")||"
                        "effect recipe|gain -n $(recipe_gain -18 "$rate")||")
                elif [ "$set" = guide ]; then
                    chains=("none|||" "${gains[@]}" "$kind_recipe")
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
for recording in "${recordings[@]}"; do
    IFS='|' read -r name set kind file pick <<<"$recording"
    # shellcheck disable=SC2086
    [ -z "$pick" ] || sox -D "$file" -e floating-point -b 32 "$picked/$name.wav" $pick
done
{
    printf 'recording\tset\tkind\trate\tencoder\trecipe\tsnr_db\toverload_pct\tgain_found\n'
    jobs | xargs -0 -n 11 -P "$parallel" bash -c 'set -euo pipefail; measure "$@"' measure |
        LC_ALL=C sort -t$'\t' -k1,1 -k4,4n -k5,5 -k6,6
} >"$output"
echo "$output: $(($(wc -l <"$output") - 1)) runs"
"$root/docs/audio_tables.sh" "$output"
