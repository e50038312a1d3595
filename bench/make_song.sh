#!/usr/bin/env bash
# Writes the benchmarks' song: chords over a bass line with a beat, stereo
# 16-bit WAV, the same every time. Needs sox (Debian: sox).
#   bench/make_song.sh FILE SECONDS [RATE]   RATE defaults to 44100
set -euo pipefail
sox -R -n -r "${3:-44100}" -c 2 -b 16 "$1" synth "$2" pluck C3 pluck E4 synth "$2" sine mix 0.3 tremolo 2 40 \
    synth "$2" pinknoise mix 0.1 fade 0 "$2" 1 gain -n -1
