#!/usr/bin/env bash
# The layout of the C++ sources, as .clang-format sets it (clang-format 14,
# Debian 12's):
#
#   scripts/format.sh           rewrites every C++ file of the checkout
#   scripts/format.sh --check   changes nothing; lists what differs and fails
#
# The benchmark floor (bench/) keeps a layout of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:bench/*')
if [ "${1:-}" = --check ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
