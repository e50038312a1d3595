#!/usr/bin/env bash
# clang-tidy (.clang-tidy) and cppcheck (tests/checks/cppcheck-suppressions.txt) over
# every source, through the compilation database of the `analysis` preset in
# build-analysis/, and clang-format (.clang-format) over every C and C++ file
# of the repository. Fails on any finding of any of them.
#
#   tests/checks/static_checks.sh      JOBS=n clang-tidy runs at once (default 2)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-analysis
jobs=${JOBS:-2}
cmake --preset analysis >/dev/null
database=$build/compile_commands.json

status=0
echo "clang-tidy on the sources of $database"
# Each run counts the findings it filtered out of headers not ours; that count is noise.
# A source built into several programs (the fuzz targets' replay, the fault
# plan) is read once.
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u |
    xargs -d '\n' -n 1 -P "$jobs" clang-tidy -p "$build" --quiet 2>&1 |
    { grep -v '^[0-9]* warnings\{0,1\} generated\.$' || true; } || status=1

echo "cppcheck on the sources of $database"
cppcheck --project="$database" --library=googletest,posix --enable=warning,style,performance,portability \
    --inline-suppr --suppressions-list=tests/checks/cppcheck-suppressions.txt --error-exitcode=1 --quiet || status=1

echo "clang-format on every C and C++ file"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror || status=1

if [ "$status" -ne 0 ]; then
    echo "static checks: findings above" >&2
else
    echo "static checks: no findings"
fi
exit "$status"
