#!/usr/bin/env bash
# The static checks: clang-tidy (the checks of .clang-tidy) and cppcheck on
# the program's own sources (not the tests, fuzz targets or benchmarks),
# from the compile commands of a build directory, all files in parallel;
# no circle of includes (scripts/include_cycles.py); and the layout of
# .clang-format (scripts/format.sh --check). Exits non-zero on any finding.
#
#   scripts/lint.sh [BUILD_DIR]   (default build-lint in the checkout; configured if needed)
#
# BUILD_DIR may be anywhere, relative to where the script is started: the
# compile commands name every source by its whole path, and the headers
# through the build's own include links (see .clang-tidy).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-lint}")"
cd "$root"
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -DTROVEX_TESTS=OFF >/dev/null
# The program's own folders (not the tests, fuzz targets or benchmarks).
folders=(app run select archive list walk platform tools)
sources="^$root/($(IFS='|'; echo "${folders[*]}"))/"
status=0
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "$sources" >"$build/clang-tidy.log" 2>&1 || status=1
if [ $status -ne 0 ] || grep -q 'warning:\|error:' "$build/clang-tidy.log"; then
  grep -A3 'warning:\|error:' "$build/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' >&2
  echo "lint: clang-tidy found the above (whole log: $build/clang-tidy.log)" >&2
  status=1
fi
# cppcheck's own file filter: the same folders of this checkout, by whole path.
filters=()
for dir in "${folders[@]}"; do filters+=("--file-filter=$root/$dir/*"); done
if ! cppcheck --project="$build/compile_commands.json" "${filters[@]}" -j "$(nproc)" -q --std=c++20 \
    --enable=warning,performance,portability --inline-suppr --error-exitcode=1 \
    --template='{file}:{line}: {severity} {id}: {message}'; then
  echo "lint: cppcheck found the above" >&2
  status=1
fi
python3 scripts/include_cycles.py || status=1
# The layout of .clang-format (scripts/format.sh).
bash scripts/format.sh --check || status=1
exit $status
