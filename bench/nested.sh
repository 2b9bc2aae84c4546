#!/usr/bin/env bash
# Archives inside archives (TROVEX_NESTED=enter): what an inner entry costs,
# stored and deflated, against an outer entry and against zlib inflating the
# same bytes alone; tx against the peers that find names at depth; and tx
# with the setting unset against the tx before inner archives were read. It
# measures and prints PASS or FAIL beside each target; nothing here asserts
# in a test (bench/README.md).
#
#   bench/nested.sh                tree (e): 5,000 ZIPs each holding a stored and a deflated inner ZIP of 50 entries
#   QUICK=1 bench/nested.sh        500 ZIPs, fewer runs
#
# Needs (Debian): hyperfine valgrind ugrep unzip libarchive-tools (bsdtar)
# g++ zlib1g-dev python3, and zip arj jlha-utils arc for tree (b). Builds
# tx (Release) in $BUILD and the tx of $BASE in $WORK/base-build; the trees
# stay in $WORK (default /tmp/txbench-nested) for the next run.
set -euo pipefail
if [[ -z "${TXBENCH_DETACHED:-}" ]] && command -v setsid >/dev/null; then
  TXBENCH_DETACHED=1 exec setsid -w "$0" "$@" </dev/null
fi
BENCH=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$BENCH/.." && pwd)
WORK=${WORK:-/tmp/txbench-nested}
BUILD=${BUILD:-$REPO/build-bench}
ARCHIVES=${ARCHIVES:-$([[ -n ${QUICK:-} ]] && echo 500 || echo 5000)}
ENTRIES=${ENTRIES:-50}
DIRS=${DIRS:-$((ARCHIVES / 20))}
CG_ARCHIVES=${CG_ARCHIVES:-200}
CG_FILES=${CG_FILES:-20000}
RUNS=${RUNS:-$([[ -n ${QUICK:-} ]] && echo 5 || echo 10)}
PEER_RUNS=${PEER_RUNS:-$([[ -n ${QUICK:-} ]] && echo 1 || echo 3)}
LOOP_RUNS=${LOOP_RUNS:-1}
MASK=${MASK:-*.DOC}
# The tx before inner archives were read: the commit before the first that
# reads them.
BASE=${BASE:-$(git -C "$REPO" log --format=%H --diff-filter=A -- archive/nested_containers.cpp | tail -1)~1}

for tool in hyperfine valgrind ugrep unzip bsdtar g++ python3 zip arj lha arc; do
  command -v "$tool" >/dev/null || { echo "nested.sh: $tool is needed" >&2; exit 2; }
done
unset TROVEX_NESTED
mkdir -p "$WORK"
RES=$WORK/results
rm -rf "$RES" && mkdir -p "$RES"

source "$BENCH/common.sh"
echo "== building tx, the tx of $BASE and the inflate floor" >&2
build_tx "$REPO" "$BUILD"
TX=$BUILD/tx
build_base_tx "$REPO" "$BASE" "$WORK"
TX_BASE=$WORK/base-build/tx
FLOOR=$WORK/inflate_floor
g++ -std=c++20 -O2 -Wall -Wextra -o "$FLOOR" "$BENCH/inflate_floor.cpp" -lz

tree() {  # tree NAME GENERATOR ARGS...: made once per set of arguments
  local dir=$WORK/$1 generator=$2; shift 2
  local stamp="$generator $*"
  if [[ ! -d $dir || $(cat "$dir.args" 2>/dev/null) != "$stamp" ]]; then
    echo "== generating $(basename "$dir"): $*" >&2
    rm -rf "$dir"
    python3 "$BENCH/$generator" "$dir" "$@" --json "$dir.json" >/dev/null
    echo "$stamp" >"$dir.args"
  fi
}
for kind in both stored deflated flat; do
  tree "$kind" make_nested_tree.py --tree "$kind" --dirs "$DIRS" --archives "$ARCHIVES" --entries "$ENTRIES"
done
for kind in stored deflated flat; do
  tree "cg-$kind" make_nested_tree.py --tree "$kind" --dirs 20 --archives "$CG_ARCHIVES" --entries "$ENTRIES"
done
tree archives make_tree.py --dirs "$DIRS" --files 0 --archives "$ARCHIVES" --entries "$ENTRIES"
tree cg-archives make_tree.py --dirs 20 --files 0 --archives "$CG_ARCHIVES" --entries "$ENTRIES"
tree cg-plain make_tree.py --dirs 1000 --files "$CG_FILES"

# What tx finds: the matches of its summary (/f) and its "Not entered" lines.
echo "== match check" >&2
for kind in both stored deflated flat; do
  TROVEX_NESTED=enter TROVEX_DRIVES=C=$WORK/$kind "$TX" "$MASK" /lC /f >"$RES/found-$kind.txt" 2>"$RES/console-$kind.txt"
  { sed -n 's/^ *\([0-9]*\) archived files.*/\1/p' "$RES/found-$kind.txt" | tail -1 | grep . || echo 0; } \
    >"$RES/matches-$kind.txt"
  grep -c '^Not entered' "$RES/console-$kind.txt" >"$RES/not-entered-$kind.txt" || true
done

nested() { echo "env TROVEX_NESTED=enter TROVEX_DRIVES=C=$WORK/$1 $TX $MASK /lC ${*:2}"; }
unset_() { echo "env -u TROVEX_NESTED TROVEX_DRIVES=C=$WORK/$1 ${TXBIN:-$TX} $MASK /lC ${*:2}"; }

echo "== timing tx (warm cache, $RUNS runs)" >&2
cut -d' ' -f1 /proc/loadavg >"$RES/load.txt"  # other work on the machine, at the start and at the end
time_group tx "$RUNS" 2 \
  "e nested" "$(nested both)" "e unset" "$(unset_ both)" \
  "stored nested" "$(nested stored)" "stored unset" "$(unset_ stored)" \
  "deflated nested" "$(nested deflated)" "deflated unset" "$(unset_ deflated)" \
  "flat" "$(unset_ flat)" "flat /p" "$(unset_ flat /p)"
echo "== the inflate floor" >&2
"$FLOOR" "$WORK/deflated" 15 >"$RES/floor.txt"

echo "== the setting unset against the tx of $BASE" >&2
time_group unset "$RUNS" 2 \
  "b now" "$(unset_ archives)" "b base" "$(TXBIN=$TX_BASE unset_ archives)" \
  "e now" "$(unset_ both)" "e base" "$(TXBIN=$TX_BASE unset_ both)"

echo "== peers (ugrep $PEER_RUNS runs, the loop $LOOP_RUNS)" >&2
# Every name of tree (e), outer and inner, the inner ones through unzip -p
# into bsdtar, one sh per batch of find (-exec +): the fastest loop of
# these tools, with the fewest programs started. Each peer is a script, so
# its quoting stays its own, ending in a count of its matches: grep and
# ugrep stop at the first match when they write to /dev/null.
cat >"$WORK/peer-loop.sh" <<EOF
find "$WORK/both" -name '*.ZIP' -exec sh -c 'for z; do unzip -Z1 "\$z" | while read -r m; do
  case \$m in *.ZIP) unzip -p "\$z" "\$m" | bsdtar -tf - ;; *) echo "\$m" ;; esac
done; done' sh {} + | grep -c '^${MASK//\*/.*}\$'
EOF
echo "ugrep -z --zmax=2 -rl -g '$MASK' '' '$WORK/both' | wc -l" >"$WORK/peer-ugrep.sh"
echo "ugrep -J1 -z --zmax=2 -rl -g '$MASK' '' '$WORK/both' | wc -l" >"$WORK/peer-ugrep-j1.sh"
for peer in ugrep loop; do bash "$WORK/peer-$peer.sh" 2>/dev/null >"$RES/matches-$peer.txt"; done
time_group peers-ugrep "$PEER_RUNS" 1 ugrep "bash $WORK/peer-ugrep.sh" "ugrep -J1" "bash $WORK/peer-ugrep-j1.sh"
time_group peers-loop "$LOOP_RUNS" 0 loop "bash $WORK/peer-loop.sh"

instructions() {  # instructions TX TREE ARGS...: callgrind's count of a run (env NESTED=... set by the caller)
  local tx=$1 dir=$WORK/$2; shift 2
  TROVEX_READ_AHEAD=never TROVEX_DRIVES=C=$dir valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    ${TOGGLE:+--toggle-collect="$TOGGLE"} "$tx" "$MASK" /lC "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'
}
echo "== callgrind" >&2
{
  echo "stored_nested $(TROVEX_NESTED=enter instructions "$TX" cg-stored)"
  echo "stored_unset $(instructions "$TX" cg-stored)"
  echo "deflated_nested $(TROVEX_NESTED=enter instructions "$TX" cg-deflated)"
  echo "deflated_unset $(instructions "$TX" cg-deflated)"
  echo "deflated_inflate $(TOGGLE='inflate' TROVEX_NESTED=enter instructions "$TX" cg-deflated)"
  echo "flat $(instructions "$TX" cg-flat)"
  echo "flat_p $(instructions "$TX" cg-flat /p)"
  echo "floor_inflate $(valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect=inflate \
    "$FLOOR" "$WORK/cg-deflated" 1 2>&1 >/dev/null | sed -n 's/.*Collected : //p')"
  for t in archives plain; do
    echo "${t}_now $(instructions "$TX" "cg-$t")"
    echo "${t}_base $(instructions "$TX_BASE" "cg-$t")"
  done
} >"$RES/instructions.txt"

peak() { /usr/bin/time -f %M env "$@" "$TX" "$MASK" /lC 2>&1 >/dev/null | tail -1; }
echo "e_nested $(peak TROVEX_NESTED=enter TROVEX_DRIVES=C="$WORK/both")" >"$RES/peak.txt"
echo "e_unset $(peak -u TROVEX_NESTED TROVEX_DRIVES=C="$WORK/both")" >>"$RES/peak.txt"

cut -d' ' -f1 /proc/loadavg >>"$RES/load.txt"
python3 "$BENCH/nested_report.py" "$WORK" "$ARCHIVES" "$ENTRIES" "$CG_ARCHIVES" \
  "$(git -C "$REPO" rev-parse --short HEAD)" "$(git -C "$REPO" rev-parse --short "$BASE")" | tee "$RES/nested.md"
cp "$RES/nested.md" "$BENCH/results/nested.md"
