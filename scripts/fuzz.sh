#!/bin/sh
# Builds the fuzz targets, runs each once over its seed and regression
# inputs, then fuzzes each for SECONDS (default 30) on a copy of its seed
# corpus kept in fuzz/corpus. A finding fails the run; its input
# is left in build/fuzz/artifacts.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
scripts/deps.sh bench
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# Every seed and regression input once, then a run of each target.
ctest --preset fuzz
mkdir -p build/fuzz/artifacts
# The targets run side by side, one process each; their output is shown
# one target after another once all have ended.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
for target in flags encoder splitter gbk hwaddr url proxy reply guards quote; do
  (
    work=$(mktemp -d)
    build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
      -artifact_prefix=build/fuzz/artifacts/$target- "$work" fuzz/corpus/$target >"$logs/$target" 2>&1 || true
    rm -rf "$work"
  ) &
done
wait
status=0
for target in flags encoder splitter gbk hwaddr url proxy reply guards quote; do
  echo "== fuzz_$target for ${seconds}s"
  grep -E "^stat::(number_of_executed_units|new_units_added)|ERROR|SUMMARY|Done" "$logs/$target" || true
  if ls build/fuzz/artifacts/$target-* >/dev/null 2>&1; then
    echo "fuzz_$target: finding in build/fuzz/artifacts" >&2
    status=1
  fi
done
exit $status
