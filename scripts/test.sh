#!/usr/bin/env bash
# Builds and runs every test: unit tests, end-to-end tests of the real tx.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
