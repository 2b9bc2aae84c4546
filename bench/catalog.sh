#!/usr/bin/env bash
# The catalog (tx-catalog, TROVEX_CATALOG) against the walk it stands in
# for, and against plocate on the host names of the same trees, in one run.
# A measurement, not a test: it prints the figures and the targets as PASS
# or FAIL, writes them to bench/results/catalog.md, and asserts nothing.
#
#   bench/catalog.sh            trees (a)+(b) for build and refresh, (c)+(d) for the queries
#   SMALL=1 bench/catalog.sh    the queries on (a)+(b) too: a run of a few minutes
#
# What is timed (hyperfine, warm cache; COLD=1 adds the build on a cold one):
#   build    tx-catalog build against a tx '*.*' walk of the same tree (a), (b)
#   refresh  tree (b): nothing changed, and 1 % of the archives rewritten before
#            each run, against a warm walk of (b)
#   query    the catalog of C=(c) D=(d): README.1ST (a few matches), *.DOC (5 %),
#            against the walk, plocate, and cat of the saved *.DOC output
#   size     catalog bytes per entry (rows of files and entries), plocate's per name
#   memory   peak resident memory of the queries (/usr/bin/time -v)
#
# Needs (Debian): hyperfine plocate sqlite3 time python3 zip arj jlha-utils arc;
# gnuplot draws results/catalog.svg. The trees are bench/make_tree.py's, under
# $WORK (default /tmp/txbench), shared with bench/run.sh and kept between runs.
set -euo pipefail
if [[ -z "${TXBENCH_DETACHED:-}" ]] && command -v setsid >/dev/null; then
  TXBENCH_DETACHED=1 exec setsid -w "$0" "$@" </dev/null
fi
BENCH=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$BENCH/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
WORK=${WORK:-/tmp/txbench}
OUT=$WORK/catalog
RUNS=${RUNS:-5}
BIG_RUNS=${BIG_RUNS:-3}
SEED=${SEED:-1}
for tool in hyperfine plocate updatedb.plocate sqlite3 python3 zip arj lha arc; do
  command -v "$tool" >/dev/null || { echo "catalog.sh: $tool missing" >&2; exit 1; }
done

if [[ -z "${TX:-}" ]]; then  # TX=path/to/tx (tx-catalog beside it) times programs built elsewhere
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTROVEX_TESTS=OFF >/dev/null
  cmake --build "$BUILD" --target tx tx-catalog -j"$(nproc)" >/dev/null
  TX=$BUILD/tx
fi
CATALOG=${CATALOG:-$(dirname "$TX")/tx-catalog}
mkdir -p "$OUT"
rm -f "$OUT"/*.json "$OUT"/*.txt

# The trees of bench/run.sh, made the same way (and so shared with it).
make_tree() {
  local name=$1; shift
  local stamp="seed=$SEED $*"
  if [[ -f "$WORK/$name.args" && "$(cat "$WORK/$name.args")" == "$stamp" && -d "$WORK/$name" ]]; then return; fi
  echo "== generating $name: $*" >&2
  rm -rf "${WORK:?}/$name"
  python3 "$BENCH/make_tree.py" "$WORK/$name" --seed "$SEED" --json "$WORK/$name.json" "$@" >/dev/null
  echo "$stamp" >"$WORK/$name.args"
}
make_tree plain --dirs 10000 --files 200000 --archives 0
make_tree archives --dirs 250 --files 0 --archives 5000 --entries 50 --kinds zip,arj,lzh,arc
if [[ -n "${SMALL:-}" ]]; then
  QC=plain QD=archives
else
  make_tree plain-big --dirs 100000 --files 2000000 --archives 0
  make_tree archives-big --dirs 2500 --files 0 --archives 50000 --entries 50 --kinds zip,arj,lzh,arc
  QC=plain-big QD=archives-big
fi
# The selective mask's few matches: README.1ST in five directories of the
# query tree (the generator makes none).
for dir in $(cd "$WORK/$QC" && find . -mindepth 2 -maxdepth 2 -type d | sort | head -5); do
  [[ -f "$WORK/$QC/$dir/README.1ST" ]] || printf 'Read me first.\r\n' >"$WORK/$QC/$dir/README.1ST"
done

time_group() {  # time_group NAME RUNS name cmd ...; $PREP: a command hyperfine runs before each
  local out=$1 runs=$2; shift 2
  local args=()
  [[ -n "${PREP:-}" ]] && args+=(--prepare "$PREP")
  while (($#)); do args+=(-n "$1" "$2"); shift 2; done
  hyperfine -N -i --style basic --warmup 1 --runs "$runs" --export-json "$OUT/$out.json" "${args[@]}" \
    >"$OUT/$out.txt" 2>&1 || { cat "$OUT/$out.txt" >&2; exit 1; }
}

echo "== build against the walk, trees (a) and (b)" >&2
for tree in plain archives; do
  export TROVEX_DRIVES=C=$WORK/$tree
  time_group "build-$tree" "$RUNS" walk "$TX *.* /lC" build "$CATALOG build $OUT/$tree.db"
  if [[ -n "${COLD:-}" && -w /proc/sys/vm/drop_caches ]]; then
    PREP="sh -c 'sync; echo 3 >/proc/sys/vm/drop_caches'" \
      time_group "cold-build-$tree" 3 walk "$TX *.* /lC" build "$CATALOG build $OUT/$tree.db"
  fi
done

usage=$("$CATALOG" 2>&1 || true)
if [[ $usage == *refresh* ]]; then
echo "== refresh, tree (b)" >&2
export TROVEX_DRIVES=C=$WORK/archives
"$CATALOG" build "$OUT/archives.db" >/dev/null 2>&1
time_group refresh-none "$RUNS" walk "$TX *.* /lC" "refresh, nothing changed" "$CATALOG refresh $OUT/archives.db"
# 1 % of the archives rewritten before each run: another archive of the
# same kind copied over each (new size, new times).
python3 - "$WORK/archives" "$OUT/changed.txt" <<'PY'
import os, random, sys
tree, out = sys.argv[1], sys.argv[2]
archives = sorted(os.path.join(r, f) for r, _, fs in os.walk(tree) for f in fs)
picked = random.Random(7).sample(archives, len(archives) // 100)
with open(out, "w") as f:
    f.write("\n".join(picked) + "\n")
PY
cat >"$OUT/change.sh" <<'SH'
#!/bin/sh
# Rewrites each archive listed: its bytes with an entry's worth appended
# (grown, new times); every run changes them anew.
while read -r f; do head -c 64 /dev/urandom >>"$f"; done <"$1"
SH
chmod +x "$OUT/change.sh"
# The tree is shared with bench/run.sh: the archives are put back afterwards.
rm -rf "$OUT/originals" && mkdir -p "$OUT/originals"
n=0; while read -r f; do n=$((n + 1)); cp -p "$f" "$OUT/originals/$n"; done <"$OUT/changed.txt"
PREP="$OUT/change.sh $OUT/changed.txt" \
  time_group refresh-changed "$RUNS" "refresh, 1 % changed" "$CATALOG refresh $OUT/archives.db"
# What those archives cost a walk of their own: a tree of just their copies.
rm -rf "$OUT/changed-tree" && mkdir -p "$OUT/changed-tree"
n=0; while read -r f; do n=$((n + 1)); cp "$OUT/originals/$n" "$OUT/changed-tree/A$n.${f##*.}"; done <"$OUT/changed.txt"
TROVEX_DRIVES=C=$OUT/changed-tree time_group changed-walk "$RUNS" "walk of the changed archives" "$TX *.* /lC"
n=0; while read -r f; do n=$((n + 1)); cp -p "$OUT/originals/$n" "$f"; done <"$OUT/changed.txt"
else
  echo "catalog.sh: this tx-catalog has no refresh: no refresh timing" >&2
fi

echo "== queries on the catalog of $QC + $QD" >&2
export TROVEX_DRIVES="C=$WORK/$QC;D=$WORK/$QD"
DB=$OUT/query.db
start=$(date +%s.%N)
"$CATALOG" build "$DB" >/dev/null 2>&1
echo "$(date +%s.%N) - $start" | bc >"$OUT/query-build-seconds.txt"
for tree in "$QC" "$QD"; do
  updatedb.plocate -U "$WORK/$tree" -o "$OUT/plocate-$tree.db" --require-visibility no --prunepaths "" \
    --prunefs "" --prunenames ""
done
PDB="$OUT/plocate-$QC.db:$OUT/plocate-$QD.db"
TROVEX_CATALOG=$DB "$TX" '*.DOC' /lCD >"$OUT/doc.out" 2>/dev/null || true
"$TX" '*.DOC' /lCD >"$OUT/doc-walk.out" 2>/dev/null || true
cmp -s "$OUT/doc.out" "$OUT/doc-walk.out" && echo same >"$OUT/doc-same.txt" || echo DIFFERENT >"$OUT/doc-same.txt"
# The catalog's runs with TROVEX_CATALOG in the timer's own environment (no env started before tx).
export TROVEX_CATALOG=$DB
time_group query-readme 20 catalog "$TX README.1ST /lCD" plocate "plocate -d $PDB -b README.1ST"
time_group query-doc 10 catalog "$TX *.DOC /lCD" "cat of its output" "cat $OUT/doc.out" \
  plocate "plocate -d $PDB -b *.DOC"
unset TROVEX_CATALOG
time_group query-readme-walk "$BIG_RUNS" walk "$TX README.1ST /lCD"
time_group query-doc-walk "$BIG_RUNS" walk "$TX *.DOC /lCD"
for mask in README.1ST '*.DOC'; do
  name=${mask//[^A-Z0-9]/}
  TROVEX_CATALOG=$DB /usr/bin/time -v -o "$OUT/rss-$name.txt" "$TX" "$mask" /lCD >/dev/null 2>&1 || true
done
sqlite3 "$DB" "SELECT (SELECT count(*) FROM files), (SELECT count(*) FROM entries)" >"$OUT/rows.txt"
stat -c %s "$DB" >"$OUT/query-db-bytes.txt"
cat "$OUT/plocate-$QC.db" "$OUT/plocate-$QD.db" | wc -c >"$OUT/plocate-bytes.txt"
(cd "$WORK/$QC" && find . | wc -l; cd "$WORK/$QD" && find . | wc -l) | paste -sd+ | bc >"$OUT/plocate-names.txt"

TXBENCH_COMMIT=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || true) \
  python3 "$BENCH/catalog_report.py" "$OUT" "$QC" "$QD"
mkdir -p "$BENCH/results"
cp "$OUT/catalog.md" "$BENCH/results/catalog.md"
[[ -f "$OUT/catalog.svg" ]] && cp "$OUT/catalog.svg" "$BENCH/results/catalog.svg"
true
