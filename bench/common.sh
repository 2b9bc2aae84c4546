# Shell functions the bench scripts share; sourced, never run. They read
# RES (the results directory) where they write.

# build_tx SOURCE DIR: a Release tx without the tests.
build_tx() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DTROVEX_TESTS=OFF >/dev/null
  cmake --build "$2" -j"$(nproc)" --target tx >/dev/null
}

# build_base_tx REPO COMMIT WORK: the tx of COMMIT in WORK/base-build, from
# its sources taken as files (git archive, so the checkout gains no
# worktree), rebuilt when COMMIT changes.
build_base_tx() {
  local repo=$1 work=$3 commit
  commit=$(git -C "$repo" rev-parse "$2")
  if [[ $(cat "$work/base-src.commit" 2>/dev/null) != "$commit" ]]; then
    rm -rf "$work/base-src" "$work/base-build"
    mkdir -p "$work/base-src"
    git -C "$repo" archive --format=tar "$commit" | tar -x -C "$work/base-src"
    echo "$commit" >"$work/base-src.commit"
  fi
  build_tx "$work/base-src" "$work/base-build"
}

# time_group OUT RUNS WARMUP name cmd name cmd ...: hyperfine without a
# shell (every command is split by hyperfine itself), its figures in
# RES/OUT.json and RES/OUT.txt.
time_group() {
  local out=$1 runs=$2 warmup=$3; shift 3
  local args=()
  while (($#)); do args+=(-n "$1" "$2"); shift 2; done
  hyperfine -N -i --style basic --warmup "$warmup" --runs "$runs" --export-json "$RES/$out.json" \
    "${args[@]}" >"$RES/$out.txt" 2>&1 || { cat "$RES/$out.txt" >&2; exit 1; }
}
