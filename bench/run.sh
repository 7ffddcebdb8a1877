#!/usr/bin/env bash
# make bench: runs the benchmarks and prints one short table, each figure beside its
# floor measured in the same run, with the ratio. Takes about four minutes (the idle spell is a
# minute); --quick takes under one and skips what needs the long spell.
# Usage: bench/run.sh [BUILD_DIR] [--quick] [--all]
#   --all  also the scoreboard micro-benchmarks (Google Benchmark, in-process loops)
# The table is also kept in BUILD_DIR/bench-results.md.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dir=build-bench
quick=()
all=0
for a in "$@"; do
  case "$a" in
    --quick) quick=(--quick) ;;
    --all) all=1 ;;
    -*) echo "unknown option $a" >&2; exit 2 ;;
    *) dir=$a ;;
  esac
done
[ "${BENCH_QUICK:-0}" = 1 ] && quick=(--quick)
for b in tumbler floors score_files league_end league_floor; do
  [ -x "$dir/$b" ] || { echo "no $b in $dir: build with -DTUMBLER_BENCH=ON (make bench)" >&2; exit 1; }
done
py=/usr/bin/python3
[ -x "$py" ] || py=python3
export TUMBLER_DATA="${TUMBLER_DATA:-$here/../data}"
export PYTHONPATH="$here/../tests/pylib${PYTHONPATH:+:$PYTHONPATH}"
out="$dir/bench-results.md"

{
  echo "Tumbler benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')${quick:+ (quick)}"
  echo
  echo "Machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')),"\
       "load average at the start $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| # | figure | door | floor, same run | goal | met |"
  echo "|---|---|---|---|---|---|"
} | tee "$out"
"$py" "$here/door_bench.py" "$dir" "${quick[@]}" --only idle,echo,startup | tee -a "$out"
"$py" "$here/score_files.py" "$dir" "${quick[@]}" | tee -a "$out"
"$py" "$here/door_bench.py" "$dir" "${quick[@]}" --only sends | tee -a "$out"
"$py" "$here/fast_bench.py" "$dir" "${quick[@]}" | tee -a "$out"
"$py" "$here/league_bench.py" "$dir" "${quick[@]}" | tee -a "$out"
echo "(load average at the end $(cut -d' ' -f1-3 /proc/loadavg))" | tee -a "$out"

if [ "$all" -eq 1 ]; then
  for b in "$dir"/*_bench; do
    [ -x "$b" ] || continue
    echo
    echo "== $(basename "$b")"
    "$b" --benchmark_counters_tabular=true
  done
fi
