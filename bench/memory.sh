#!/usr/bin/env bash
# Memory of tx as the tree grows: peak resident size on an empty tree and on
# trees of 10,000 and 1,000,000 files (it must stay flat). A measurement, not
# a test: it asserts nothing. (The memcheck run over damaged archives is part
# of the test suite.)
#
#   bench/memory.sh            all three trees
#   bench/memory.sh --small    the empty tree and 10,000 files
#
# Needs (Debian): time. Builds tx (RelWithDebInfo) in $MEMORY_BUILD_DIR
# (default build-memory); the trees, made by bench/make_tree.py, go to
# $MEMORY_WORK (default a fresh directory under /tmp) and are deleted
# afterwards.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${MEMORY_BUILD_DIR:-$ROOT/build-memory}"
sizes=(10000 1000000)
[ "${1:-}" = "--small" ] && sizes=(10000)

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target tx -j"$(nproc)" >/dev/null
TX="$BUILD/tx"

WORK="${MEMORY_WORK:-$(mktemp -d /tmp/tx-memory-XXXXXX)}"
trap 'rm -rf "$WORK"' EXIT

# Peak resident size in KiB and the wall time of one tx run over drive
# C = $1, every file listed.
peak_kib() {
  TROVEX_DRIVES="C=$1" /usr/bin/time -v "$TX" '*' /lC /s+ </dev/null >/dev/null 2>"$WORK/time.txt" || {
    echo "tx failed on $1:" >&2; tail -5 "$WORK/time.txt" >&2; exit 1; }
  printf '%14s %12s' "$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$WORK/time.txt")" \
    "$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$WORK/time.txt")"
}

printf '%-12s %14s %12s\n' files peak-RSS-KiB wall-time
empty="$WORK/empty"
mkdir -p "$empty"
printf '%-12s %s\n' 0 "$(peak_kib "$empty")"
for n in "${sizes[@]}"; do
  tree="$WORK/tree$n"
  python3 "$ROOT/bench/make_tree.py" "$tree" --dirs $(((n + 999) / 1000)) --files "$n" >/dev/null
  printf '%-12s %s\n' "$n" "$(peak_kib "$tree")"
  rm -rf "$tree"
done
