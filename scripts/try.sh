#!/usr/bin/env bash
# Quick start: installs what is missing, builds, and searches the sample
# drive that ships with the repository for documents, on disk and in archives.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
bash scripts/build.sh
echo
TROVEX_DRIVES="C=sample/drive" build/tx '*.DOC' '*.TXT' '/lC' '/f'
