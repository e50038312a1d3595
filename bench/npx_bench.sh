#!/usr/bin/env bash
# Times npx dmenc, the WASI program that the npm package runs under Node,
# beside the native dmenc, both with one thread on one core, on the
# recording benchmark's 3-minute 44100 Hz stereo song: each encoder, its
# gain searched, at 44100 Hz and at 8000 Hz, after checking that both write
# the same stream.
#
#   bench/npx_bench.sh [NATIVE_BUILD] [WASM_BUILD] [CORE]   defaults: build, build-wasm, 0
#
# RUNS (default 3) runs of each; the medians and their ratio are printed.
# SONG_SECONDS (default 180) sets the song's length. Needs sox (Debian:
# sox), time (Debian: time) and node.
set -euo pipefail

bench=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-3}
core=${3:-0}
# shellcheck source=bench/shared.sh
. "$bench/shared.sh"
command_of "${1:-build}"
native=("${words[@]}")
command_of "${2:-build-wasm}"
npx=("${words[@]}")

work=$(mktemp -d "${TMPDIR:-/tmp}/dm-npx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
song=$work/song.wav
"$bench/make_song.sh" "$song" "${SONG_SECONDS:-180}"

printf '%-8s %-10s %10s %10s %8s\n' rate encoder dmenc "npx dmenc" "x slower"
for rate in 44100 8000; do
    for encoder in pack samples recording; do
        options=(-q -f -j 1 -r "$rate" --encoder="$encoder")
        by_native=() by_npx=()
        for _ in $(seq "$runs"); do
            by_native+=("$(seconds "${native[@]}" "${options[@]}" -o "$work/native.dm" "$song")")
            by_npx+=("$(seconds "${npx[@]}" "${options[@]}" -o "$work/npx.dm" "$song")")
            cmp -s "$work/native.dm" "$work/npx.dm" ||
                { echo "dmenc and npx dmenc wrote different streams at $rate Hz by $encoder" >&2; exit 1; }
        done
        read -r npx_median native_median slower < <(medians_and_ratio by_npx by_native)
        printf '%-8s %-10s %9.2fs %9.2fs %8.1f\n' "$rate" "$encoder" "$native_median" "$npx_median" "$slower"
    done
done
