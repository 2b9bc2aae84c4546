#!/usr/bin/env bash
# The read-ahead helpers under ThreadSanitizer: builds tx and the read-ahead
# unit tests only (in build-tsan/, or $BUILD_DIR) and runs the read-ahead
# tests, unit and end-to-end. Any race the sanitizer sees fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-tsan}
extra=()
[ "${CI:-}" = "true" ] && extra+=(-DTROVEX_WERROR=ON)
cmake -S . -B "$build" "${extra[@]}" -DTROVEX_TESTS=ON -DTROVEX_TSAN=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" --target tx read_ahead_test read_ahead_always_test read_ahead_bound_test
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R 'read_ahead'
