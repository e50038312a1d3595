#!/usr/bin/env bash
# Runs each fuzzer of a build made by `cmake --workflow --preset fuzz` for
# SECONDS on a scratch copy of its seed corpus (and of its findings, if any),
# so that the repository is left as it is. Stops at the first finding, which
# libFuzzer saves as BUILD_DIR/fuzz-run/<target>/crash-*; copy it into
# findings/<target>/ to keep it as a test.
#
#   tests/fuzz/run_fuzzers.sh [BUILD_DIR] [SECONDS]      defaults: build-fuzz, 60
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-60}
# Room for more than 32 stretches of 33 blocks of 64 samples: a group of 32
# lanes that long can give up on them. Inputs may grow that long from the
# start, or they would stay near the seeds' sizes for minutes.
max_len=131072

for target in pack_fuzz expand_fuzz round_trip_fuzz stream_fuzz best_fuzz; do
    run=$build/fuzz-run/$target
    rm -rf "$run"
    mkdir -p "$run/corpus"
    cp "$here/corpus/$target/"* "$run/corpus/"
    if [ -d "$here/findings/$target" ]; then
        cp "$here/findings/$target/"* "$run/corpus/"
    fi
    echo "== $target, $seconds s"
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -len_control=0 -print_final_stats=1 \
        -artifact_prefix="$run/" "$run/corpus"
done
