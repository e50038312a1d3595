#!/bin/sh
# Runs a Windows program under Wine in a scratch prefix of its own:
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# The prefix is made on first use, under a lock, since tests start in
# parallel; a mark beside it says when it is whole, as Wine writes its
# registry before the system's DLLs are in place. Wine's own diagnostics are
# turned off: the tests want standard error empty, and no Mono or Gecko is
# wanted.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix.made" ]; then
    mkdir -p "$prefix"
    (
        flock 9
        if [ ! -f "$prefix.made" ]; then
            wineboot --init >/dev/null 2>&1 || true
            wineserver --wait
            touch "$prefix.made"
        fi
    ) 9>"$prefix.lock"
fi
exec wine "$@"
