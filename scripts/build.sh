#!/usr/bin/env bash
# Builds tx and the tests into build/ (or $BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DTROVEX_WERROR=ON)
cmake -S . -B "$build" "${extra[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
