#!/usr/bin/env bash
# The static checks: clang-tidy (the checks of .clang-tidy) and cppcheck on
# the program's own sources (not the tests, fuzz targets or benchmarks),
# from the compile commands of a build directory, all files in parallel;
# and no circle of includes (scripts/include_cycles.py). Exits non-zero on
# any finding.
#
#   scripts/lint.sh [BUILD_DIR]   (default build-lint; configured if needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-lint}
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -DTROVEX_TESTS=OFF >/dev/null
sources="^$PWD/(app|run|select|archive|list|walk|platform|tools)/"
status=0
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$sources" >"$build/clang-tidy.log" 2>&1 || status=1
if [ $status -ne 0 ] || grep -q 'warning:\|error:' "$build/clang-tidy.log"; then
  grep -A3 'warning:\|error:' "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' >&2
  echo "lint: clang-tidy found the above (whole log: $build/clang-tidy.log)" >&2
  status=1
fi
# cppcheck's own file filter: the same folders of this checkout.
filters=()
for dir in app run select archive list walk platform tools; do filters+=("--file-filter=$dir/*"); done
if ! cppcheck --project="$build/compile_commands.json" "${filters[@]}" -j "$(nproc)" -q --std=c++20 \
    --enable=warning,performance,portability --inline-suppr --error-exitcode=1 \
    --template='{file}:{line}: {severity} {id}: {message}'; then
  echo "lint: cppcheck found the above" >&2
  status=1
fi
python3 scripts/include_cycles.py || status=1
exit $status
