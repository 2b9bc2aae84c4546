#!/usr/bin/env bash
# Cabinets and MS COMPRESS files against their listers, and what their rows
# of the table of kinds cost a plain file. Not part of the test suite:
# nothing here asserts a time.
#
#   bench/cab_szdd.sh [TX] [TX_BEFORE]
#
# TX (default build-bench/tx, built Release when missing) is timed and
# counted; TX_BEFORE, a tx built without the cabinet and MS COMPRESS rows,
# is counted beside it on the plain tree for the cost per plain file.
# Needs gcab, mscompress, cabextract, p7zip-full, hyperfine and valgrind.
#
# Tree (f), this share of it, under /tmp/txbench-cab: CABS cabinets of 50
# entries (gcab -z, one model copied under new names) and as many SZDD sets,
# a directory of 50 files made by mscompress each (default 200 of each;
# CABS=1250 for the full share of 5,000 archives). Prints, per kind, the
# time of tx '*.DOC' against the lister loops over the same files, one
# lister run per file as a tree search runs it (cabextract -l and 7z l for
# cabinets, 7z l for SZDD files, the only listers that read them; and
# cabextract once over all the cabinets), and callgrind's instructions per entry (the run
# less the same run with /p, over the entries); then the instructions per
# plain file of tree (a)'s kind (20,000 files), with and without the rows.
set -euo pipefail
cd "$(dirname "$0")/.."
tx=${1:-build-bench/tx}
before=${2:-}
cabs=${CABS:-200}
if [ ! -x "$tx" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTROVEX_TESTS=OFF >/dev/null
  cmake --build build-bench -j"$(nproc)" --target tx >/dev/null
fi
work=/tmp/txbench-cab
rm -rf "$work"
mkdir -p "$work"

python3 - "$work" "$cabs" <<'EOF'
import os, random, shutil, subprocess, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
words = "disk file setup read install driver note data list text".split()
src = os.path.join(work, "src")
os.makedirs(src)
names = []
for k in range(50):
    ext = "DOC" if k % 20 == 0 else rng.choice(["TXT", "EXE", "DLL", "HLP", "INI"])
    name = f"F{k:03d}{rng.choice(words)[:4].upper()}.{ext}"
    with open(os.path.join(src, name), "wb") as f:
        f.write(" ".join(rng.choice(words) for _ in range(rng.randint(10, 300))).encode())
    os.utime(os.path.join(src, name), (800000000, 800000000))
    names.append(name)
model = os.path.join(work, "MODEL.CAB")
subprocess.run(["gcab", "-c", "-z", model] + names, cwd=src, check=True)
szdd = os.path.join(work, "szdd-model")
os.makedirs(szdd)
for name in names:
    subprocess.run(["mscompress", name], cwd=src, check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(src, name + "_"), os.path.join(szdd, name[:-1] + "_"))
for kind in ("cab", "szdd"):
    for d in range(count // 10):
        os.makedirs(os.path.join(work, kind, f"D{d:04d}"))
for k in range(count):
    shutil.copyfile(model, os.path.join(work, "cab", f"D{k // 10:04d}", f"C{k:07d}.CAB"))
    shutil.copytree(szdd, os.path.join(work, "szdd", f"D{k // 10:04d}", f"S{k:07d}"))
os.makedirs(os.path.join(work, "plain"))
for d in range(1000):
    os.makedirs(os.path.join(work, "plain", f"D{d:04d}"))
    for f in range(20):
        ext = rng.choice(["DOC", "TXT", "EXE", "DAT", "C", "H", "BAS", "PAS", "HLP", "INI"])
        open(os.path.join(work, "plain", f"D{d:04d}", f"P{f:04d}.{ext}"), "wb").close()
EOF

entries=$((cabs * 50))
instructions() {  # callgrind's instructions of one tx run: tree, then tx's arguments
  local tree=$1
  shift
  TROVEX_DRIVES="C=$tree" TROVEX_READ_AHEAD=never valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$@" 2>&1 </dev/null | sed -n 's/.*Collected : *//p'
}
for kind in cab szdd; do
  tree=$work/$kind
  echo "== $kind: $cabs archives or sets of 50 entries, $entries entries"
  loops=(-n "tx" "TROVEX_DRIVES=C=$tree $tx '*.DOC' /lC /s+ </dev/null >/dev/null 2>&1")
  if [ "$kind" = cab ]; then
    loops+=(-n "cabextract -l" "find $tree -name '*.CAB' -exec cabextract -l {} ';' >/dev/null 2>&1")
    # Not a loop: one cabextract for all the cabinets, as no tree search gives them.
    loops+=(-n "cabextract -l, one run" "find $tree -name '*.CAB' -exec cabextract -l {} + >/dev/null 2>&1")
    loops+=(-n "7z l" "find $tree -name '*.CAB' -exec 7z l {} ';' >/dev/null 2>&1")
  else
    loops+=(-n "7z l" "find $tree -name '*_' -exec 7z l {} ';' >/dev/null 2>&1")
  fi
  hyperfine --warmup 1 --runs "${RUNS:-3}" --style basic --export-markdown "$work/$kind.md" "${loops[@]}" >/dev/null
  cat "$work/$kind.md"
  full=$(instructions "$tree" "$tx" '*.DOC' /lC /s+ | tr -d ,)
  names=$(instructions "$tree" "$tx" '*.DOC' /lC /s+ /p | tr -d ,)
  echo "instructions per entry: $(( (full - names) / entries ))"
done
plain=$work/plain
files=20000
echo "== plain: $files files in 1,000 directories"
for build in "$tx" $before; do
  empty=$(mktemp -d)
  start=$(instructions "$empty" "$build" '*.DOC' /lC /s+ | tr -d ,)
  run=$(instructions "$plain" "$build" '*.DOC' /lC /s+ | tr -d ,)
  rmdir "$empty"
  echo "$build: instructions per plain file: $(( (run - start) * 100 / files / 100 )).$(( (run - start) * 100 / files % 100 ))"
done
