#!/usr/bin/env bash
# Installs what is missing of the build and test packages, builds tx with
# its tests and runs every test: unit tests, end-to-end tests of the real tx.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh packages.txt test-packages.txt
bash scripts/build.sh -DTROVEX_TESTS=ON "$@"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)"
# Under CI=true the static checks run too, on this build's compile commands
# (TROVEX_LINT=off leaves them out, as CI's second pass does).
if [ "${CI:-}" = "true" ] && [ "${TROVEX_LINT:-on}" != off ]; then
  bash scripts/lint.sh "${BUILD_DIR:-build}"
fi
