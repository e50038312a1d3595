# shellcheck shell=bash disable=SC2154,SC2034
# What the benchmark scripts share. The timing sets `work`, their scratch
# folder, and `core`, the core that they time one thread on, first.

# command_of BUILD: the words that start BUILD's dmenc (as its emulator
# does, or npx), into `words`.
command_of() {
    local file=$1/bench/dmenc_command.txt
    [ -f "$file" ] || { echo "No $file: build $1 (with its tests) first." >&2; exit 1; }
    mapfile -t words <"$file"
}

# on_cores CORES COMMAND...: the wall time of one run on those cores, in
# seconds; its peak memory in KiB goes to $work/peak.
on_cores() {
    local on=$1 start end
    shift
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/peak" taskset -c "$on" "$@" >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}

# seconds COMMAND...: the wall time of one run on the core, in seconds.
seconds() { on_cores "$core" "$@"; }

# median_of VALUE...: their median.
median_of() {
    printf '%s\n' "$@" | sort -n |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# medians_and_ratio FIRST SECOND: the medians of the arrays named FIRST and
# SECOND and the first's over the second's, between spaces.
medians_and_ratio() {
    local -n first=$1 second=$2
    local a b
    a=$(median_of "${first[@]}")
    b=$(median_of "${second[@]}")
    echo "$a $b $(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
}
