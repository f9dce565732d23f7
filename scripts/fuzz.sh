#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz, replays each
# target's committed corpus and regression inputs, then fuzzes it for a fixed
# number of runs from a fixed seed, so that a run repeats. Any finding fails.
# Longer runs by hand: build-fuzz/<target>_fuzz -seed=N -max_total_time=600 DIR fuzz/corpus/<target>
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$jobs"

# Runs per target: about 30-60 s each on a busy 15-core machine.
declare -A runs=([uci]=2000 [fen]=10000 [config]=5000 [network]=8000 [pgn]=150000 [epd]=1500000 [book]=15000)
declare -A maxlen=([uci]=4096 [fen]=512 [config]=4096 [network]=32768 [pgn]=16384 [epd]=1024 [book]=4096)
targets=(uci fen config network pgn epd book)

# Address randomisation off: pointer values the comparison tracing records feed
# the mutations, so with it on two runs from one seed go different ways; nor is
# the corpus folder reloaded on a timer (-reload=0).
norandom=(setarch "$(uname -m)" -R)
if ! "${norandom[@]}" true 2>/dev/null; then
  echo "setarch -R unavailable: fuzz runs will not repeat exactly"
  norandom=()
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
for t in "${targets[@]}"; do
  binary=build-fuzz/${t}_fuzz
  artifacts=build-fuzz/artifacts/$t
  work=build-fuzz/work/$t     # the corpus the run adds to: nothing else may be in it
  logs=build-fuzz/logs/$t
  rm -rf "$work" "$logs"
  mkdir -p "$artifacts" "$work" "$logs"
  inputs=(fuzz/corpus/"$t")
  [ -d fuzz/regressions/"$t" ] && inputs+=(fuzz/regressions/"$t")
  echo "== $t: replaying ${inputs[*]}"
  if ! "${norandom[@]}" "$binary" -runs=0 -max_len="${maxlen[$t]}" -artifact_prefix="$artifacts/" "${inputs[@]}" 2>"$logs/replay.log"; then
    tail -40 "$logs/replay.log"
    echo "FUZZ FAILURE: $t replay"
    failed=1
    continue
  fi
  echo "== $t: ${runs[$t]} runs from seed 1"
  start=$SECONDS
  if ! "${norandom[@]}" "$binary" -seed=1 -runs="${runs[$t]}" -max_len="${maxlen[$t]}" -timeout=30 -reload=0 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "${inputs[@]}" 2>"$logs/fuzz.log"; then
    tail -60 "$logs/fuzz.log"
    echo "FUZZ FAILURE: $t (input kept in $artifacts)"
    failed=1
    continue
  fi
  grep -E "^#[0-9]+[[:space:]]+DONE" "$logs/fuzz.log" | tail -1 || true
  grep -E "stat::number_of_executed_units" "$logs/fuzz.log" || true
  echo "== $t: $((SECONDS - start)) s"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz targets: failed"
  exit 1
fi
echo "fuzz targets: no findings"
