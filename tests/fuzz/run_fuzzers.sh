#!/usr/bin/env bash
# Runs each fuzzer of a build made by `cmake --workflow --preset fuzz`, one
# for each folder of corpus/ that the build has, for SECONDS on a scratch
# copy of its seed corpus (and of its findings, if any), so that the
# repository is left as it is; JOBS of them at once (default 2), each on a
# core of its own where there are that many, so that they fuzz as long as
# one after the other would, in less time. Each stops at its first finding
# (a crash, a leak, a run past hang_seconds), which libFuzzer saves as
# BUILD_DIR/fuzz-run/<target>/crash-* (leak-*, timeout-*); copy it into
# findings/<target>/ to keep it as a test. Fails if any fuzzer found one.
#
#   tests/fuzz/run_fuzzers.sh [BUILD_DIR] [SECONDS]      defaults: build-fuzz, 60
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
jobs=${JOBS:-2}
# Room for more than 32 stretches of 33 blocks of 64 samples: a group of 32
# lanes that long can give up on them. Inputs may grow that long from the
# start, or they would stay near the seeds' sizes for minutes. The recording
# calls encode each input some twenty times, and a sound file is decoded,
# resampled and searched, which a few hundred samples exercise as well as
# many: shorter inputs, more runs.
max_len_of() {
    case $1 in
        recording_fuzz | sound_file_fuzz) echo 2048 ;;
        *) echo 131072 ;;
    esac
}
# A run longer than this is a hang: many times the slowest of any target,
# even with a fraction of a core.
hang_seconds=60

# One fuzzer, its output shown whole when it ends, so that those running at
# once do not interleave theirs.
fuzz() {
    local target=$1 run=$build/fuzz-run/$1 status=0
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len="$(max_len_of "$target")" -len_control=0 -timeout="$hang_seconds" -print_final_stats=1 \
        -artifact_prefix="$run/" "$run/corpus" >"$run/output" 2>&1 || status=$?
    echo "== $target, $seconds s: status $status"
    cat "$run/output"
    return "$status"
}

status=0
running=()
for corpus in "$here"/corpus/*/; do
    target=$(basename "$corpus")
    # dmenc's reading is left out of a build without dmenc.
    if [ ! -x "$build/tests/fuzz/$target" ]; then
        echo "== $target: not in this build"
        continue
    fi
    run=$build/fuzz-run/$target
    rm -rf "$run"
    mkdir -p "$run/corpus"
    cp "$corpus"* "$run/corpus/"
    if [ -d "$here/findings/$target" ]; then
        cp "$here/findings/$target/"* "$run/corpus/"
    fi
    if [ "${#running[@]}" -ge "$jobs" ]; then
        wait "${running[0]}" || status=1
        running=("${running[@]:1}")
    fi
    fuzz "$target" &
    running+=($!)
done
for pid in "${running[@]}"; do
    wait "$pid" || status=1
done
exit "$status"
