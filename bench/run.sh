#!/usr/bin/env bash
# The tx benchmark in one command: bench/run.sh
#
# Builds tx (Release) and the floor program, generates the synthetic trees
# (kept between runs while their parameters stay the same), times tx against
# find, fdfind, the archive-lister loops and the floor on the same trees in the
# same run, then counts instructions (callgrind), system calls (strace -c -f)
# and peak memory (/usr/bin/time -v).  See bench/README.md for the knobs.
set -euo pipefail

# No controlling terminal: tx then writes its console text to standard error
# (thrown away by the timers) instead of painting progress lines on /dev/tty,
# and every program timed here sees the same session.
if [[ -z "${TXBENCH_DETACHED:-}" ]] && command -v setsid >/dev/null; then
  TXBENCH_DETACHED=1 exec setsid -w "$0" "$@" </dev/null
fi

BENCH=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$BENCH/.." && pwd)
BUILD=${BUILD:-$REPO/build-bench}
WORK=${WORK:-/tmp/txbench}
MASK=${MASK:-*.DOC}

if [[ -n "${QUICK:-}" ]]; then   # a run of a minute or two, to try the harness
  : "${PLAIN_DIRS:=1000}" "${PLAIN_FILES:=20000}" "${ARC_DIRS:=50}" "${ARC_COUNT:=500}"
  : "${RUNS:=5}" "${LISTER_RUNS:=1}"
fi
PLAIN_DIRS=${PLAIN_DIRS:-10000}    # tree (a): plain files only
PLAIN_FILES=${PLAIN_FILES:-200000}
ARC_DIRS=${ARC_DIRS:-250}          # tree (b): archives only
ARC_COUNT=${ARC_COUNT:-5000}
ARC_ENTRIES=${ARC_ENTRIES:-50}
ARC_KINDS=${ARC_KINDS:-zip,arj,lzh,arc}
CG_DIRS=${CG_DIRS:-1000}           # smaller trees for callgrind
CG_FILES=${CG_FILES:-20000}
CG_ARCHIVES=${CG_ARCHIVES:-400}
ST_ARCHIVES=${ST_ARCHIVES:-200}    # archives per kind for the strace counts
RUNS=${RUNS:-10}
LISTER_RUNS=${LISTER_RUNS:-2}   # the lister loops take minutes at full scale
LSAR_RUNS=${LSAR_RUNS:-1}
SEED=${SEED:-1}
COLD=${COLD:-}                     # COLD=1: also time tx and fdfind on a cold cache
COLD_RUNS=${COLD_RUNS:-3}
BIG=${BIG:-}                       # BIG=1: also trees (c) and (d), ten times (a) and (b)
BIG_RUNS=${BIG_RUNS:-3}
BIG_PLAIN_DIRS=$((PLAIN_DIRS * 10)) BIG_PLAIN_FILES=$((PLAIN_FILES * 10))
BIG_ARC_DIRS=$((ARC_DIRS * 10)) BIG_ARC_COUNT=$((ARC_COUNT * 10))

need() { command -v "$1" >/dev/null || { echo "run.sh: $1 missing (apt-get install -y $2)" >&2; exit 1; }; }
need hyperfine hyperfine
need python3 python3
need g++ g++
need cmake cmake
for tool in "zip:zip" "arj:arj" "lha:jlha-utils" "arc:arc"; do need "${tool%%:*}" "${tool#*:}"; done
OPTIONAL_MISSING=()
for tool in fdfind:fd-find unzip:unzip bsdtar:libarchive-tools lsar:unar 7z:p7zip-full \
            valgrind:valgrind strace:strace; do
  command -v "${tool%%:*}" >/dev/null || OPTIONAL_MISSING+=("${tool#*:}")
done
[[ -x /usr/bin/time ]] || OPTIONAL_MISSING+=(time)
if ((${#OPTIONAL_MISSING[@]})); then
  echo "run.sh: skipping what needs: ${OPTIONAL_MISSING[*]} (apt-get install -y them)" >&2
fi
have() { command -v "$1" >/dev/null; }

mkdir -p "$WORK/results"
RES=$WORK/results
rm -f "$RES"/*

if [[ -z "${TX:-}" ]]; then   # TX=path/to/tx times a tx built elsewhere
  echo "== build" >&2
  cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target tx >/dev/null
  TX=$BUILD/tx
fi
FLOOR=$WORK/floor
g++ -std=c++20 -O2 -Wall -Wextra -o "$FLOOR" "$BENCH/floor.cpp"

# make_tree NAME ARGS...: generate $WORK/NAME unless it exists with the same arguments
make_tree() {
  local name=$1; shift
  local stamp="seed=$SEED $*"
  if [[ -f "$WORK/$name.args" && "$(cat "$WORK/$name.args")" == "$stamp" && -d "$WORK/$name" ]]; then
    return
  fi
  echo "== generating $name: $*" >&2
  rm -rf "${WORK:?}/$name" "$WORK/$name.json" "$WORK/$name.args"
  python3 "$BENCH/make_tree.py" "$WORK/$name" --seed "$SEED" --json "$WORK/$name.json" "$@" >/dev/null
  echo "$stamp" >"$WORK/$name.args"
}

make_tree plain --dirs "$PLAIN_DIRS" --files "$PLAIN_FILES" --archives 0
make_tree archives --dirs "$ARC_DIRS" --files 0 --archives "$ARC_COUNT" --entries "$ARC_ENTRIES" --kinds "$ARC_KINDS"
make_tree empty --dirs 0 --files 0 --archives 0
make_tree cg-plain --dirs "$CG_DIRS" --files "$CG_FILES" --archives 0
make_tree cg-archives --dirs 20 --files 0 --archives "$CG_ARCHIVES" --entries "$ARC_ENTRIES" --kinds "$ARC_KINDS"
if [[ -n "$BIG" ]]; then
  make_tree plain-big --dirs "$BIG_PLAIN_DIRS" --files "$BIG_PLAIN_FILES" --archives 0
  make_tree archives-big --dirs "$BIG_ARC_DIRS" --files 0 --archives "$BIG_ARC_COUNT" --entries "$ARC_ENTRIES" \
    --kinds "$ARC_KINDS"
fi
for kind in zip arj lzh; do
  make_tree "st-$kind" --dirs 10 --files 0 --archives "$ST_ARCHIVES" --entries "$ARC_ENTRIES" --kinds "$kind"
done

# tx on the tree $1 with the extra arguments; its console text goes to stderr.
# Its drive comes from TROVEX_DRIVES, set for each group of timings below
# (drive_of), so that no program (env) is started before it.
tx_cmd() { shift; echo "$TX $MASK /lC $*"; }
drive_of() { export TROVEX_DRIVES=C=$WORK/$1; }
ARCHIVE_FIND="find $WORK/archives/ -type f ( -name *.ZIP -o -name *.ARJ -o -name *.LZH -o -name *.ARC )"

# hyperfine without a shell: every argument below is split by hyperfine itself
source "$BENCH/common.sh"  # time_group

echo "== timing tree (a): $PLAIN_FILES files in $PLAIN_DIRS directories" >&2
group=(tx "$(tx_cmd plain)" "tx /p" "$(tx_cmd plain /p)"
       find "find $WORK/plain/ -name $MASK" floor "$FLOOR $WORK/plain $MASK")
have fdfind && group+=(fdfind "fdfind --glob $MASK $WORK/plain")
drive_of plain; time_group plain "$RUNS" 2 "${group[@]}"

echo "== timing tree (b): $ARC_COUNT archives of $ARC_ENTRIES entries" >&2
group=(tx "$(tx_cmd archives)" "tx /p" "$(tx_cmd archives /p)"
       find "find $WORK/archives/ -name $MASK" floor "$FLOOR $WORK/archives $MASK"
       "floor no archives" "$FLOOR $WORK/archives $MASK --no-archives")
have fdfind && group+=(fdfind "fdfind --glob $MASK $WORK/archives")
drive_of archives; time_group archives "$RUNS" 2 "${group[@]}"

if [[ -n "$BIG" ]]; then
  echo "== timing tree (c): $BIG_PLAIN_FILES files in $BIG_PLAIN_DIRS directories (runs: $BIG_RUNS)" >&2
  group=(tx "$(tx_cmd plain-big)" "tx /p" "$(tx_cmd plain-big /p)"
         find "find $WORK/plain-big/ -name $MASK" floor "$FLOOR $WORK/plain-big $MASK")
  have fdfind && group+=(fdfind "fdfind --glob $MASK $WORK/plain-big")
  drive_of plain-big; time_group plain-big "$BIG_RUNS" 1 "${group[@]}"
  echo "== timing tree (d): $BIG_ARC_COUNT archives of $ARC_ENTRIES entries (runs: $BIG_RUNS)" >&2
  group=(tx "$(tx_cmd archives-big)" "tx /p" "$(tx_cmd archives-big /p)"
         find "find $WORK/archives-big/ -name $MASK" floor "$FLOOR $WORK/archives-big $MASK"
         "floor no archives" "$FLOOR $WORK/archives-big $MASK --no-archives")
  have fdfind && group+=(fdfind "fdfind --glob $MASK $WORK/archives-big")
  # the fastest lister loop of tree (b) only: the others take many minutes here
  have unzip && group+=("unzip -Z1 loop (ZIP)" "find $WORK/archives-big/ -name *.ZIP -exec unzip -Z1 {} ;")
  drive_of archives-big; time_group archives-big "$BIG_RUNS" 1 "${group[@]}"
fi

echo "== timing the lister loops over tree (b) (runs: $LISTER_RUNS)" >&2
group=()
have unzip && group+=("unzip -Z1 loop (ZIP)" "find $WORK/archives/ -name *.ZIP -exec unzip -Z1 {} ;")
have bsdtar && group+=("bsdtar -tf loop (ZIP LZH)" "$ARCHIVE_FIND -exec bsdtar -tf {} ;")
have 7z && group+=("7z l loop (ZIP ARJ LZH)" "$ARCHIVE_FIND -exec 7z l {} ;")
((${#group[@]})) && time_group listers "$LISTER_RUNS" 0 "${group[@]}"
# lsar is the only lister for all four kinds, and by far the slowest (minutes)
have lsar && time_group lsar "$LSAR_RUNS" 0 "lsar loop (ZIP ARJ LZH ARC)" "$ARCHIVE_FIND -exec lsar {} ;"

if [[ -n "$COLD" ]]; then
  if [[ -w /proc/sys/vm/drop_caches ]]; then
    echo "== timing on a cold cache" >&2
    for tree in plain archives ${BIG:+plain-big archives-big}; do
      drive_of "$tree"
      group=(tx "$(tx_cmd $tree)" "tx no read-ahead" "env TROVEX_READ_AHEAD=never $(tx_cmd $tree)"
             "tx /p" "$(tx_cmd $tree /p)" floor "$FLOOR $WORK/$tree $MASK")
      have fdfind && group+=(fdfind "fdfind --glob $MASK $WORK/$tree")
      args=()
      set -- "${group[@]}"
      while (($#)); do args+=(-n "$1" "$2"); shift 2; done
      hyperfine -N -i --style basic --runs "$COLD_RUNS" --prepare "sh -c 'sync; echo 3 >/proc/sys/vm/drop_caches'" \
        --export-json "$RES/cold-$tree.json" "${args[@]}" >"$RES/cold-$tree.txt" 2>&1
    done
  else
    echo "run.sh: /proc/sys/vm/drop_caches is not writable: no cold-cache timing" >&2
  fi
fi

# One run of each program with its output kept, to check that tx and the floor
# found the same matches (/f+: full statistics, so tx's summary gives both counts).
for tree in plain archives ${BIG:+plain-big archives-big}; do
  TROVEX_DRIVES=C=$WORK/$tree "$TX" "$MASK" /lC /f+ >"$RES/tx-$tree.out" 2>/dev/null || true
  "$FLOOR" "$WORK/$tree" "$MASK" >/dev/null 2>"$RES/floor-$tree.counts"
done

if have valgrind; then
  echo "== callgrind" >&2
  # The counts are of the walk's own work: under valgrind and strace every
  # wait is slow, so the read-ahead helpers would start and be counted too.
  # The profiles are kept: report.py takes from tx's the instructions of the
  # work the floor does not do (keyboard polls, bound tests and the time
  # conversions they need). A second mask, which no name of the trees fits,
  # tells the cost of the listing: the run with matches less the run without.
  NO_MATCH='*.QQQ'
  cg() {  # cg NAME TREE MASK ARGS...: instruction count of tx on TREE
    local name=$1 tree=$2 mask=$3; shift 3
    TROVEX_READ_AHEAD=never TROVEX_DRIVES=C=$WORK/$tree valgrind --tool=callgrind \
      --callgrind-out-file="$RES/cg-$name.out" --log-file="$RES/cg-$name.log" "$TX" "$mask" /lC "$@" >/dev/null 2>&1 || true
  }
  cgf() {  # cgf NAME TREE MASK ARGS...: instruction count of the floor on TREE
    local name=$1 tree=$2 mask=$3; shift 3
    valgrind --tool=callgrind --callgrind-out-file="$RES/cg-$name.out" \
      --log-file="$RES/cg-$name.log" "$FLOOR" "$WORK/$tree" "$mask" "$@" >/dev/null 2>&1 || true
  }
  cg tx-empty empty "$MASK"
  cg tx-plain cg-plain "$MASK"
  cg tx-plain-none cg-plain "$NO_MATCH"
  cg tx-archives cg-archives "$MASK"
  cg tx-archives-none cg-archives "$NO_MATCH"
  cg tx-archives-p cg-archives "$MASK" /p
  cgf floor-empty empty "$MASK"
  cgf floor-plain cg-plain "$MASK"
  cgf floor-plain-none cg-plain "$NO_MATCH"
  cgf floor-archives cg-archives "$MASK"
  cgf floor-archives-none cg-archives "$NO_MATCH"
  cgf floor-archives-p cg-archives "$MASK" --no-archives
fi

if have strace; then
  echo "== strace" >&2
  for kind in zip arj lzh; do
    for variant in "" /p; do
      suffix=${variant:+-p}
      TROVEX_READ_AHEAD=never TROVEX_DRIVES=C=$WORK/st-$kind strace -c -f -o "$RES/st-tx-$kind$suffix.txt" \
        "$TX" "$MASK" /lC $variant >/dev/null 2>&1 || true
    done
    strace -c -f -o "$RES/st-floor-$kind.txt" "$FLOOR" "$WORK/st-$kind" "$MASK" >/dev/null 2>&1 || true
    strace -c -f -o "$RES/st-floor-$kind-p.txt" "$FLOOR" "$WORK/st-$kind" "$MASK" --no-archives >/dev/null 2>&1 || true
  done
fi

if [[ -x /usr/bin/time ]]; then
  echo "== peak memory" >&2
  for tree in plain archives ${BIG:+plain-big archives-big}; do
    TROVEX_DRIVES=C=$WORK/$tree /usr/bin/time -v -o "$RES/rss-tx-$tree.txt" "$TX" "$MASK" /lC >/dev/null 2>&1 || true
    # and with the read-ahead helpers running from the start
    TROVEX_READ_AHEAD=always TROVEX_DRIVES=C=$WORK/$tree /usr/bin/time -v -o "$RES/rss-tx-helpers-$tree.txt" \
      "$TX" "$MASK" /lC >/dev/null 2>&1 || true
    /usr/bin/time -v -o "$RES/rss-floor-$tree.txt" "$FLOOR" "$WORK/$tree" "$MASK" >/dev/null 2>&1 || true
    /usr/bin/time -v -o "$RES/rss-find-$tree.txt" find "$WORK/$tree/" -name "$MASK" >/dev/null 2>&1 || true
    if have fdfind; then
      /usr/bin/time -v -o "$RES/rss-fdfind-$tree.txt" fdfind --glob "$MASK" "$WORK/$tree" >/dev/null 2>&1 || true
    fi
  done
fi

TXBENCH_COMMIT=$(git -C "$REPO" rev-parse --short HEAD 2>/dev/null || true) \
  python3 "$BENCH/report.py" "$WORK" "$ARC_ENTRIES" "$ST_ARCHIVES"
# The last results as a Markdown table and a plot, kept beside the harness.
mkdir -p "$BENCH/results"
cp "$RES/results.md" "$BENCH/results/last.md"
[[ -f "$RES/results.svg" ]] && cp "$RES/results.svg" "$BENCH/results/last.svg"
true
