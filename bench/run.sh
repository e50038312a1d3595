#!/usr/bin/env bash
# Times DMPACK, DMBEST and DMEXPAND on a reproducible audio-like sample file
# beside their floors: only reading the samples, only writing DMEXPAND's
# output. DMBEST's peak memory is shown beside its bound, 9/8 of the input and
# 64 MiB.
#
#   bench/run.sh [SIZE_IN_BYTES] [BUILD_DIR]      defaults: 1073741824, build
#
# RUNS (default 5) counted runs of each command follow one warm-up round, the
# commands taking turns. Peak memory comes from /usr/bin/time (Debian: time).
# Needs about 3.5 times SIZE of temporary disk, in TMPDIR or /tmp.
set -euo pipefail

size=${1:-1073741824}
build=$(cd "${2:-build}" && pwd)
runs=${RUNS:-5}
dmpack=$build/encoder/DMPACK
dmexpand=$build/decoder/DMEXPAND
dmbest=$build/best_encoder/DMBEST

work=$(mktemp -d "${TMPDIR:-/tmp}/dm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/make_signal" audio "$size" "$work/samples.raw"
"$dmpack" "$work/samples.raw" "$work/stream.dm" >/dev/null
stream_bytes=$(stat -c %s "$work/stream.dm")
staircase_bytes=$((8 * stream_bytes + 1))

# measure NAME STDOUT COMMAND...: one run; records wall nanoseconds and peak KiB.
measure() {
    local name=$1 out=$2
    shift 2
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/peak" "$@" >"$out"
    end=$(date +%s%N)
    echo "$name $((end - start)) $(cat "$work/peak")" >>"$work/times"
}

round() {
    measure dmpack /dev/null "$dmpack" "$work/samples.raw" "$work/out.dm"
    measure dmbest /dev/null "$dmbest" "$work/samples.raw" "$work/best.dm"
    measure read-floor /dev/null cat "$work/samples.raw"
    measure dmexpand /dev/null "$dmexpand" "$work/stream.dm" "$work/out.raw"
    # The fastest plain writer of as many bytes: dd's 1 MiB blocks beat
    # head -c, whose small writes took several times as long.
    measure write-floor "$work/floor.raw" dd if=/dev/zero bs=1M count="$staircase_bytes" iflag=count_bytes status=none
}

round
: >"$work/times"
for _ in $(seq "$runs"); do
    round
done
cmp -s "$work/out.dm" "$work/stream.dm" || { echo "DMPACK's output changed between runs" >&2; exit 1; }
[ "$(stat -c %s "$work/best.dm")" = "$stream_bytes" ] || { echo "DMBEST's output has the wrong length" >&2; exit 1; }

# median NAME FIELD: the median of one column of a command's runs.
median() {
    awk -v name="$1" -v field="$2" '$1 == name { print $field }' "$work/times" | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# table PROGRAM FLOOR INPUT_BYTES TITLE FLOOR_TEXT PROGRAM_TEXT
table() {
    local program=$1 floor=$2 input=$3
    local wall floor_wall peak
    wall=$(median "$program" 2)
    floor_wall=$(median "$floor" 2)
    peak=$(median "$program" 3)
    echo "$4"
    awk -v w="$wall" -v f="$floor_wall" -v p="$peak" -v i="$input" -v ft="$5" -v prog="$6" 'BEGIN {
        printf "  %-44s %9s %9s %10s %11s\n", "command", "wall s", "x floor", "peak MiB", "peak/input"
        printf "  %-44s %9.3f %9.2f %10.1f %11.3f\n", prog, w / 1e9, w / f, p / 1024, p * 1024 / i
        printf "  %-44s %9.3f %9.2f\n", ft, f / 1e9, 1
    }'
}

echo "medians of $runs runs; input: $size audio-like samples, their delta stream: $stream_bytes bytes"
table dmpack read-floor "$size" "DMPACK: $size samples -> $stream_bytes bytes" \
    "floor: cat samples > /dev/null" "DMPACK samples stream"
table dmbest read-floor "$size" "DMBEST: $size samples -> $stream_bytes bytes" \
    "floor: cat samples > /dev/null" "DMBEST samples stream"
awk -v p="$(median dmbest 3)" -v i="$size" 'BEGIN {
    b = i * 9 / 8 / 1048576 + 64
    printf "  %-44s %9s %9s %10.1f %11s\n", "bound: 9/8 input + 64 MiB", "", "", b, (p / 1024 <= b ? "within" : "EXCEEDED")
}'
table dmexpand write-floor "$stream_bytes" "DMEXPAND: $stream_bytes bytes -> $staircase_bytes bytes" \
    "floor: dd bs=1M, as many zeros > file" "DMEXPAND stream staircase"
