#!/usr/bin/env bash
# Quick start: installs what building needs, builds the programs (without
# the tests), and searches the sample drive that ships with the repository
# for documents, on disk and in archives.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh packages.txt
bash scripts/build.sh -DTROVEX_TESTS=OFF
echo
TROVEX_IMAGES=enter TROVEX_DRIVES="C=sample/drive" build/tx '*.DOC' '*.TXT' '/lC' '/f'
echo
echo "Built: build/tx, build/tx-defaults, build/tx-path and build/tx-catalog. To install them"
echo "with their manual pages under ~/.local (~/.local/bin is on PATH from"
echo "the next login when it exists):"
echo
echo "  cmake --install build --prefix ~/.local"
