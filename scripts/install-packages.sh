#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the sample search need.
set -euo pipefail
packages=(
  build-essential cmake g++ python3 libgtest-dev libgmock-dev libbenchmark-dev
  zip unzip arj jlha-utils arc unar p7zip-full libarchive-tools
  libvterm-dev libncurses-dev clang libclang-rt-14-dev
  groff man-db dpkg-dev file valgrind time
  dosbox binutils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y "${missing[@]}"
fi
