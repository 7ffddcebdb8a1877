#!/usr/bin/env bash
# Runs every benchmark built in the given build directory (make bench).
set -eu
dir=${1:-build-bench}
found=0
for b in "$dir"/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
[ "$found" -eq 1 ] || { echo "no benchmarks in $dir" >&2; exit 1; }
