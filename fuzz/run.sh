#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for the
# given number of seconds, starting from its seed corpus in fuzz/corpus/<target>/.
# Prints executions, time and crashes of each; exits non-zero when any target crashed
# or broke an invariant (the input is kept in build-fuzz/artifacts/).
# Usage: fuzz/run.sh [seconds] [target...]     (FUZZ_BUILD=dir to build elsewhere)
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-build-fuzz}
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTUMBLER_FUZZ=ON -DBUILD_TESTING=ON -DTUMBLER_WERROR=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_targets -j "$jobs"

# Longest input each target takes: texts are lines and records, not megabytes.
max_len() {
  case "$1" in
    dropbinary_fuzz) echo 2048 ;;
    puttext_fuzz) echo 600 ;;
    getinput_fuzz) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

mkdir -p "$build/artifacts" "$build/logs"
failed=0
passed=0
crashed=0
printf '%-18s %12s %8s %8s\n' target executions seconds crashes
for t in "${targets[@]}"; do
  # Absolute: the targets run in a temporary directory of their own.
  work="$root/$build/corpus/$t"
  mkdir -p "$work"
  log="$build/logs/$t.log"
  start=$(date +%s%N)
  rc=0
  # New inputs go to the work corpus; the seed corpus in the tree stays as committed.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$root/$build/artifacts/$t-" \
    "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  end=$(date +%s%N)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  crashes=0
  if [ "$rc" -ne 0 ]; then
    crashes=1
    failed=1
    crashed=$((crashed + 1))
  else
    passed=$((passed + 1))
  fi
  tenths=$(((end - start) / 100000000))
  printf '%-18s %12s %6d.%d %8s\n' "$t" "${execs:-?}" $((tenths / 10)) $((tenths % 10)) "$crashes"
  if [ "$rc" -ne 0 ]; then
    echo "--- $t failed (exit $rc); the end of $log:"
    tail -40 "$log"
  fi
done
echo "fuzz: $passed passed, $crashed failed"
exit $failed
