#!/bin/sh
# Builds the fuzz targets, runs each once over its seed and regression
# inputs, then fuzzes each for SECONDS (default 30) on a copy of its seed
# corpus kept in fuzz/corpus. A finding of this run fails it, and the
# command that reproduces it is printed; its input is left in
# build/fuzz/artifacts/RUN (findings of earlier runs stay there and fail
# nothing).
#   scripts/fuzz.sh [SECONDS] [TARGET...]   e.g. scripts/fuzz.sh 60 url proxy
set -eu
cd "$(dirname "$0")/.."
all="flags encoder splitter gbk hwaddr url proxy reply guards quote"
seconds=${1:-30}
[ "$#" -gt 0 ] && shift
targets=${*:-$all}
for target in $targets; do
  case " $all " in
    *" $target "*) ;;
    *) echo "fuzz.sh: no target \"$target\"; the targets: $all" >&2; exit 2 ;;
  esac
done
scripts/deps.sh bench
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
# Every seed and regression input once, then a run of each target.
ctest --preset fuzz
run=build/fuzz/artifacts/$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$run"
# The targets run side by side, one process each; their output is shown
# one target after another once all have ended.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
for target in $targets; do
  (
    work=$(mktemp -d)
    build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
      -artifact_prefix="$run/$target-" "$work" fuzz/corpus/$target >"$logs/$target" 2>&1 || true
    rm -rf "$work"
  ) &
done
wait
status=0
for target in $targets; do
  echo "== fuzz_$target for ${seconds}s"
  grep -E "^stat::(number_of_executed_units|new_units_added)|ERROR|SUMMARY|Done" "$logs/$target" || true
  for finding in "$run/$target"-*; do
    [ -e "$finding" ] || continue
    echo "fuzz_$target: a finding; reproduce it with: build/fuzz/fuzz/fuzz_$target $finding" >&2
    status=1
  done
done
rmdir "$run" 2>/dev/null || true
exit $status
