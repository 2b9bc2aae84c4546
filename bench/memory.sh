#!/usr/bin/env bash
# Memory of tx: peak resident size on trees of 10,000 and 1,000,000 files
# (it must stay flat as the tree grows), and a valgrind memcheck run over a
# tree holding every archive fixture (no leak, no invalid read or write).
# A measurement, not a test: it asserts nothing about time.
#
#   bench/memory.sh                 both trees and the memcheck run
#   bench/memory.sh --small         10,000 files and the memcheck run only
#
# Needs (Debian): time valgrind, and zip arj jlha-utils arc unar for the
# fixtures. Builds tx (RelWithDebInfo) in $MEMORY_BUILD_DIR (default
# build-memory); the trees go to $MEMORY_WORK (default a fresh directory
# under /tmp) and are deleted afterwards.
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

# COUNT empty files in directories of 1,000 (names F0000000.TXT ...).
make_tree() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for d in range((count + 999) // 1000):
    directory = os.path.join(root, f"D{d:04d}")
    os.makedirs(directory)
    for f in range(d * 1000, min(count, (d + 1) * 1000)):
        os.close(os.open(os.path.join(directory, f"F{f:07d}.TXT"), os.O_CREAT | os.O_WRONLY, 0o644))
EOF
}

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
  mkdir -p "$tree"
  make_tree "$tree" "$n"
  printf '%-12s %s\n' "$n" "$(peak_kib "$tree")"
  rm -rf "$tree"
done

# memcheck over every fixture of the damaged-archive test, plus a few
# plain files and a subdirectory, in every listing form.
fixtures="$WORK/fixtures"
mkdir -p "$fixtures/SUB"
python3 - "$fixtures" "$ROOT/tests/e2e" <<'EOF'
import os, sys, tempfile
sys.path.insert(0, sys.argv[2])
import test_damaged_archives
with tempfile.TemporaryDirectory() as work:
    for f in test_damaged_archives.build_fixtures(work):
        with open(os.path.join(sys.argv[1], f.name), "wb") as out:
            out.write(f.data)
        with open(os.path.join(sys.argv[1], "SUB", "CUT" + f.name), "wb") as out:
            out.write(f.data[: len(f.data) // 2])
for name in ("README.TXT", "NOTES.DOC", "SUB/EMPTY.TXT"):
    with open(os.path.join(sys.argv[1], name), "wb") as out:
        out.write(b"x" * 100)
EOF
status=0
for form in "" "/f" "/w" "/n" "/a" "/u" "/e"; do
  if ! TROVEX_DRIVES="C=$fixtures" valgrind -q --leak-check=full --show-leak-kinds=definite,indirect,possible \
       --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
       "$TX" '*' /lC /s+ /x+ $form </dev/null >/dev/null 2>"$WORK/memcheck.txt"; then
    echo "memcheck ${form:-(table)}: FAILED"; cat "$WORK/memcheck.txt"; status=1
  else
    echo "memcheck ${form:-(table)}: no error, no leak"
  fi
done
exit $status
