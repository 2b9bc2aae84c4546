#!/usr/bin/env bash
# Disk images as drives against the same files in a host directory: tree (b)
# of the benchmark (archives of ZIP, ARJ, LZH and ARC in equal shares) put
# on an ISO 9660 image (genisoimage) and on a FAT32 hard-disk image (a
# master boot record and one partition, mkfs.fat and mcopy), each searched
# as a drive, and searched in place. A measurement, not a test: it prints
# the figures and the targets (at most 1.3 times the host directory's time
# on a warm cache; at most one read system call per archive beyond what the
# host directory needs) as PASS or FAIL, and asserts nothing.
#
#   bench/images.sh                 tree (b): 5,000 archives in 250 directories
#   ARCHIVES=1000 bench/images.sh   a share of it
#
# Needs (Debian): hyperfine strace genisoimage dosfstools mtools python3,
# and zip arj jlha-utils arc for the archives. Builds tx (Release) in
# $BUILD (default build-bench); the tree and the images go to $WORK
# (default /tmp/txbench-images) and are kept for the next run while the
# number of archives stays the same.
set -euo pipefail
if [[ -z "${TXBENCH_DETACHED:-}" ]] && command -v setsid >/dev/null; then
  TXBENCH_DETACHED=1 exec setsid -w "$0" "$@" </dev/null
fi
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build-bench}"
WORK="${WORK:-/tmp/txbench-images}"
ARCHIVES="${ARCHIVES:-5000}"
DIRS="${DIRS:-$(( ARCHIVES / 20 ))}"
RUNS="${RUNS:-10}"
MASK="${MASK:-*.DOC}"
for tool in hyperfine strace genisoimage mkfs.fat mcopy zip arj lha arc python3; do
  command -v "$tool" >/dev/null || { echo "images.sh: $tool missing" >&2; exit 1; }
done

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTROVEX_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target tx -j"$(nproc)" >/dev/null
TX="$BUILD/tx"

TREE="$WORK/tree$ARCHIVES"
ISO="$WORK/tree$ARCHIVES.iso"
HDD="$WORK/tree$ARCHIVES.img"
mkdir -p "$WORK"
if [[ ! -d "$TREE" ]]; then
  rm -f "$ISO" "$HDD"
  python3 "$ROOT/bench/make_tree.py" "$TREE" --dirs "$DIRS" --files 0 --archives "$ARCHIVES" --entries 50 >/dev/null
fi
[[ -f "$ISO" ]] || genisoimage -quiet -o "$ISO" "$TREE"
if [[ ! -f "$HDD" ]]; then
  # Room for the files in clusters of 4 KiB, and 64 MiB more, but at least
  # the 65,525 clusters that make a FAT32 volume; the partition from sector
  # 2048 on (the file is sparse).
  kib=$(( $(du -s --block-size=4096 "$TREE" | cut -f1) * 6 + 65536 ))
  (( kib < 300000 )) && kib=300000
  python3 - "$HDD" "$kib" <<'PY'
import struct, sys
path, kib = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.truncate((2048 + kib * 2) * 512)
    f.seek(446)
    f.write(struct.pack("<4xB3xII", 0x0C, 2048, kib * 2))
    f.seek(510)
    f.write(b"\x55\xaa")
PY
  mkfs.fat --offset=2048 -F 32 -s 8 "$HDD" "$kib" >/dev/null
  MTOOLS_SKIP_CHECK=1 mcopy -s -i "$HDD@@1M" "$TREE"/* ::/
fi

host="TROVEX_DRIVES=C=$TREE $TX '$MASK' /lC"
iso="TROVEX_DRIVES=C=$ISO $TX '$MASK' /lC"
fat="TROVEX_DRIVES=C=$HDD $TX '$MASK' /lC"

# The same matches on all three, or the figures mean nothing.
summary() { eval "$1" 2>/dev/null | tail -3 | tr -d '\r'; }
if [[ "$(summary "$host")" != "$(summary "$iso")" || "$(summary "$host")" != "$(summary "$fat")" ]]; then
  echo "images.sh: the three searches do not find the same" >&2
  exit 1
fi

hyperfine -N --warmup 3 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n host "env TROVEX_DRIVES=C=$TREE $TX $MASK /lC" \
  -n iso "env TROVEX_DRIVES=C=$ISO $TX $MASK /lC" \
  -n fat "env TROVEX_DRIVES=C=$HDD $TX $MASK /lC" >/dev/null

# Read system calls of one run (read, pread64, readv, preadv), helpers
# included.
reads() {
  TROVEX_DRIVES="C=$1" strace -f -c -e trace=read,pread64,readv,preadv -o "$WORK/strace.txt" \
    "$TX" "$MASK" /lC >/dev/null 2>&1
  awk '$NF ~ /^(read|pread64|readv|preadv)$/ {n += $4} END {print n + 0}' "$WORK/strace.txt"
}
host_reads=$(reads "$TREE")
iso_reads=$(reads "$ISO")
fat_reads=$(reads "$HDD")

python3 - "$WORK/times.json" "$ARCHIVES" "$host_reads" "$iso_reads" "$fat_reads" <<'PY'
import json, sys
times = {r["command"]: r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}
archives = int(sys.argv[2])
reads = dict(zip(("host", "iso", "fat"), map(int, sys.argv[3:6])))
print(f"tree (b): {archives} archives of 50 entries; warm cache, median of the runs")
print(f"  {'drive':<28}{'ms':>9}{'/ host':>9}{'reads':>9}{'reads/archive beyond host':>28}")
for name, label in (("host", "host directory"), ("iso", "ISO 9660 image"), ("fat", "FAT32 hard-disk image")):
    ratio = times[name] / times["host"]
    extra = (reads[name] - reads["host"]) / archives
    print(f"  {label:<28}{times[name]:>9.1f}{ratio:>9.2f}{reads[name]:>9}{extra:>28.2f}")
for name in ("iso", "fat"):
    ratio = times[name] / times["host"]
    extra = (reads[name] - reads["host"]) / archives
    print(f"  {name}: time {'PASS' if ratio <= 1.3 else 'FAIL'} ({ratio:.2f} <= 1.3), "
          f"reads {'PASS' if extra <= 1 else 'FAIL'} ({extra:.2f} <= 1 per archive)")
PY
