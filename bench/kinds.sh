#!/usr/bin/env bash
# The kinds beyond the DOS set that later mirrors hold (7z, tar; with
# KINDS, whatever else bench/make_tree.py makes): what their rows of the
# table of kinds cost a plain file that is none of them, what one of their
# entries costs, and a tree of archives of them against the listers that
# read them. It measures; nothing here asserts in a test (bench/README.md).
#
#   bench/kinds.sh                 # 5,000 archives of 50 entries, 7z and tar in equal shares
#   QUICK=1 bench/kinds.sh         # 500 archives, one run of each lister loop
set -euo pipefail
BENCH=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$BENCH/.." && pwd)
WORK=${WORK:-/tmp/txbench-kinds}
BUILD=${BUILD:-build-bench}
KINDS=${KINDS:-7z,tar}
ARCHIVES=${ARCHIVES:-$([[ -n ${QUICK:-} ]] && echo 500 || echo 5000)}
ENTRIES=${ENTRIES:-50}
DIRS=${DIRS:-250}
CG_DIRS=${CG_DIRS:-1000}
CG_FILES=${CG_FILES:-20000}
CG_ARCHIVES=${CG_ARCHIVES:-200}
RUNS=${RUNS:-5}
LISTER_RUNS=${LISTER_RUNS:-$([[ -n ${QUICK:-} ]] && echo 1 || echo 2)}
MASK=${MASK:-*.DOC}
# The tx without the new rows: the commit before the first of their readers
# (7z, tar and compressed files; cabinets, SZDD and KWAJ) came.
BASE=${BASE:-$(git -C "$REPO" log --format=%H --diff-filter=A -- archive/seven_zip_reader.cpp archive/cab_reader.cpp \
  archive/szdd_reader.cpp | tail -1)~1}

have() { command -v "$1" >/dev/null 2>&1; }
for tool in valgrind hyperfine 7z bsdtar tar; do
  have "$tool" || { echo "kinds.sh: $tool is needed" >&2; exit 2; }
done
mkdir -p "$WORK"
RES=$WORK/results
rm -rf "$RES" && mkdir -p "$RES"

source "$BENCH/common.sh"
echo "== building tx and the tx of $BASE" >&2
build_tx "$REPO" "$REPO/$BUILD"
TX=$REPO/$BUILD/tx
build_base_tx "$REPO" "$BASE" "$WORK"
TX_BASE=$WORK/base-build/tx

tree() {  # tree NAME ARGS...: made once per set of arguments
  local dir=$WORK/$1; shift
  local stamp="$*"
  if [[ ! -d $dir || $(cat "$dir.args" 2>/dev/null) != "$stamp" ]]; then
    rm -rf "$dir"
    python3 "$BENCH/make_tree.py" "$dir" "$@" --json "$dir.json"
    echo "$stamp" >"$dir.args"
  fi
}
echo "== trees" >&2
tree plain --dirs "$CG_DIRS" --files "$CG_FILES"
IFS=, read -ra kinds <<<"$KINDS"
for kind in "${kinds[@]}"; do
  tree "cg-$kind" --dirs 20 --files 0 --archives "$CG_ARCHIVES" --entries "$ENTRIES" --kinds "$kind"
done
tree f --dirs "$DIRS" --files 0 --archives "$ARCHIVES" --entries "$ENTRIES" --kinds "$KINDS"

instructions() {  # instructions TX TREE ARGS...: callgrind's count of a run
  local tx=$1 dir=$WORK/$2; shift 2
  TROVEX_READ_AHEAD=never TROVEX_DRIVES=C=$dir valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    ${TOGGLE:+--toggle-collect="$TOGGLE"} "$tx" "$MASK" /lC "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
echo "== callgrind" >&2
# The rows cost a plain file only in the test of its extension, which the
# walk makes for every file: the instructions inside NamesArchiveKind, with
# the new rows and without (BASE), over the files; the whole runs beside.
plain_new=$(instructions "$TX" plain)
plain_base=$(instructions "$TX_BASE" plain)
test_new=$(TOGGLE='NamesArchiveKind*' instructions "$TX" plain)
test_base=$(TOGGLE='NamesArchiveKind*' instructions "$TX_BASE" plain)
files=$CG_FILES
{
  echo "instructions (callgrind, user space), tree (a): $CG_FILES plain files in $CG_DIRS directories"
  echo "  whole run: tx $plain_new, tx at $(git -C "$REPO" rev-parse --short "$BASE") $plain_base"
  echo "  the extension test (NamesArchiveKind): tx $test_new, at the base $test_base"
  python3 -c "d=($test_new - $test_base) / $files; print(f'  the new rows per plain file: {d:.1f} (target <= 20)')"
  echo
  echo "instructions per archive entry (a run less the same run with /p, over the entries)"
  echo "  kind  per entry  per archive"
  for kind in "${kinds[@]}"; do
    with=$(instructions "$TX" "cg-$kind")
    without=$(instructions "$TX" "cg-$kind" /p)
    python3 -c "n=$CG_ARCHIVES; e=$ENTRIES; d=$with-$without; print(f'  {\"$kind\":5} {d/(n*e):10.0f} {d/n:12.0f}')"
  done
} | tee "$RES/instructions.txt"

echo "== timings (warm cache)" >&2
names=()
for kind in "${kinds[@]}"; do
  case $kind in
    7z) names+=(-name '*.7Z') ;;
    tar) names+=(-name '*.TAR') ;;
    cab) names+=(-name '*.CAB') ;;
    szdd) names+=(-name '*.??_') ;;
  esac
  names+=(-o)
done
unset 'names[${#names[@]}-1]'
find_list() { echo "find $WORK/f -type f ( ${names[*]} ) -exec $1 {} ;"; }
export TROVEX_DRIVES=C=$WORK/f
hyperfine --warmup 1 --runs "$RUNS" --export-json "$RES/tx.json" "$TX '$MASK' /lC" >/dev/null
for lister in "7z l" "bsdtar -tf"; do
  hyperfine --runs "$LISTER_RUNS" --export-json "$RES/${lister%% *}.json" \
    "find $WORK/f -type f \\( ${names[*]} \\) -exec $lister {} \\; >/dev/null 2>&1" >/dev/null
done
python3 - "$RES" "$ARCHIVES" "$ENTRIES" <<'PY' | tee "$RES/timings.txt"
import json, sys
res, archives, entries = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
median = lambda name: json.load(open(f"{res}/{name}.json"))["results"][0]["median"]
tx = median("tx")
print(f"tree (f): {archives} archives of {entries} entries")
print(f"  command          median ms   this / tx")
print(f"  tx               {tx * 1000:9.0f}")
fastest = min(median("7z"), median("bsdtar"))
for name, label in (("7z", "7z l loop"), ("bsdtar", "bsdtar -tf loop")):
    print(f"  {label:16} {median(name) * 1000:9.0f}   {median(name) / tx:8.1f}")
print(f"  fastest lister loop / tx: {fastest / tx:.1f} (target >= 20)")
PY
