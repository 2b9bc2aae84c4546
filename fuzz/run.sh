#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer), replays the kept crash inputs of fuzz/regressions, then runs
# every target for a while, as many at once as there are cores. Exits
# non-zero when a regression input or a fuzzing run fails.
#
#   fuzz/run.sh --seconds N   each target N seconds (default 60)
#   fuzz/run.sh --ci          each target a short while, about a minute in all
#   fuzz/run.sh --replay      only the kept inputs
#   fuzz/run.sh ... TARGET... only those targets (fuzz_entry_header, ...)
#
# The build goes to $FUZZ_BUILD_DIR (default build-fuzz); each target keeps
# its growing corpus in $FUZZ_BUILD_DIR/fuzz-corpus/TARGET, its log in
# fuzz-logs/TARGET.log and a failing input in fuzz-artifacts/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${FUZZ_JOBS:-$(nproc)}"
seconds=60
ci=false
replay_only=false
wanted=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --ci) ci=true; shift ;;
    --replay) replay_only=true; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) wanted+=("$1"); shift ;;
  esac
done

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DTROVEX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target fuzz_all -j"$JOBS" >/dev/null

targets=()
if [ ${#wanted[@]} -gt 0 ]; then
  targets=("${wanted[@]}")
else
  for t in "$BUILD"/fuzz/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "$t")"); done
fi

# The channels of the program write on standard output and error; the
# fuzzer's own report survives the closing (libFuzzer keeps a copy of error).
FLAGS=(-close_fd_mask=3 -timeout=20 -rss_limit_mb=2560 -print_final_stats=1)

failed=0
for t in "${targets[@]}"; do
  kept=("$ROOT"/fuzz/regressions/"$t"/*)
  [ -e "${kept[0]}" ] || continue
  if ! "$BUILD/fuzz/$t" "${FLAGS[@]}" "${kept[@]}" >"$BUILD/fuzz-replay-$t.log" 2>&1; then
    echo "REGRESSION $t: see $BUILD/fuzz-replay-$t.log"
    failed=1
  fi
done
if $replay_only; then exit $failed; fi

if $ci; then
  # About a minute of wall time in all, whatever the number of cores.
  seconds=$(( 60 * JOBS / ${#targets[@]} ))
  [ $seconds -lt 5 ] && seconds=5
  [ $seconds -gt 30 ] && seconds=30
fi

python3 "$ROOT/fuzz/make_seeds.py" "$BUILD/fuzz-seeds" >/dev/null
mkdir -p "$BUILD/fuzz-logs" "$BUILD/fuzz-artifacts"

run_one() {
  local t="$1"
  mkdir -p "$BUILD/fuzz-corpus/$t"
  local seeds="$BUILD/fuzz-seeds/$t"
  [ -d "$seeds" ] || seeds=""
  set +e
  "$BUILD/fuzz/$t" "${FLAGS[@]}" -max_total_time="$seconds" -artifact_prefix="$BUILD/fuzz-artifacts/$t-" \
    "$BUILD/fuzz-corpus/$t" $seeds >"$BUILD/fuzz-logs/$t.log" 2>&1
  echo $? >"$BUILD/fuzz-logs/$t.rc"
}

running=0
for t in "${targets[@]}"; do
  rm -f "$BUILD/fuzz-logs/$t.rc"
  if [ $running -ge "$JOBS" ]; then wait -n || true; running=$((running - 1)); fi
  run_one "$t" &
  running=$((running + 1))
done
wait

printf '%-22s %10s %8s %8s %s\n' target executions cov ft result
for t in "${targets[@]}"; do
  result=ok
  [ "$(cat "$BUILD/fuzz-logs/$t.rc" 2>/dev/null)" = 0 ] || { result=FAILED; failed=1; }
  log="$BUILD/fuzz-logs/$t.log"
  # A target that fails while loading its seeds has no coverage line yet.
  # The log holds what the program under test wrote too, bytes of its
  # inputs among it: it is read as text whatever it holds (-a).
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  cov=$(grep -aoE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -aoE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
  printf '%-22s %10s %8s %8s %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
  if [ $result = FAILED ]; then
    grep -aE 'ERROR|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /' || true
  fi
done
exit $failed
