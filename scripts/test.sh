#!/bin/sh
# Sets up and runs the whole test suite: the release build's unit,
# integration and end-to-end tests, clang-format and clang-tidy, the package
# checks, the unit and integration tests under address and
# undefined-behaviour sanitizers, a short run of each fuzzer, the Windows
# build's tests under wine, the macOS cross-build for Intel and Apple
# silicon (compiled, linked and checked; nothing runs it here), a storm of
# a simulated fleet against the log
# host's rsyslog, and the README's deployment build and quick start in a
# clean Debian 12 root. The benchmarks are built, not run: they
# are instruments. Every phase runs even after one fails; the last line
# says how many passed, were skipped (a phase that needs root, run without
# it) and failed, and the exit status is non-zero when any failed, after a
# table of each phase's time.
#
#   scripts/test.sh                  every phase
#   scripts/test.sh release lint     only the phases named
# The release phase builds in build/test-release (warnings as errors), apart
# from the developer's build/release.
set -eu
cd "$(dirname "$0")/.."
phases="release fleet lint package sanitize bench fuzz windows macos clean-root"
for name in "$@"; do
  case " $phases " in
    *" $name "*) ;;
    *)
      echo "test.sh: no phase \"$name\"; the phases: $phases" >&2
      exit 2
      ;;
  esac
done
scripts/deps.sh linux windows bench clean-root
began=$(date +%s)

passed=0
failed=0
skipped=0
failures=""
times=""
rerun=""
# What runs a failed phase's failed tests again, on its own.
again() {
  case "$1" in
    release) echo "   (its failed tests alone: ctest --test-dir build/test-release --rerun-failed --output-on-failure)" ;;
    sanitize) echo "   (its failed tests alone: ctest --test-dir build/sanitize --rerun-failed --output-on-failure)" ;;
    windows) echo "   (it sets up wine itself; one test under wine: see README, Running on Windows)" ;;
    fuzz) echo "   (one target: scripts/fuzz.sh SECONDS TARGET)" ;;
  esac
}
only=" $* "
phase() {
  name=$1
  shift
  case "$only" in "  " | *" $name "*) ;; *) return 0 ;; esac
  echo "=== $name"
  started=$(date +%s)
  status=0
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    outcome=passed
  elif [ "$status" -eq 77 ]; then
    skipped=$((skipped + 1))
    outcome=skipped
    echo "=== $name skipped"
  else
    failed=$((failed + 1))
    failures="$failures $name"
    outcome=FAILED
    echo "=== $name FAILED"
    rerun="$rerun  scripts/test.sh $name$(again "$name")
"
  fi
  times="$times$(printf '%-10s %-7s %4d s' "$name" "$outcome" $(($(date +%s) - started)))
"
}

release() { cmake --preset test-release && cmake --build --preset test-release && ctest --preset test-release; }
sanitize() { cmake --preset sanitize && cmake --build --preset sanitize && ctest --preset sanitize; }
bench() { cmake --preset bench && cmake --build --preset bench; }
# A storm of 200 test hosts x 5 runs against the real rsyslog with the
# shipped drop-in: any lost record fails it; then 50 x 2 with the log
# daemon stopped: every run must raise an alert, none ask for more than
# one token (root only, else a skip).
fleet() {
  bench/fleet.py --tool build/test-release/collector/asset-collector --hosts 200 --runs 5 --check &&
    bench/fleet.py --tool build/test-release/collector/asset-collector --hosts 50 --runs 2 --daemon-stopped --check
}

phase release release
phase fleet fleet
phase lint scripts/lint.sh
phase package tests/package/check_deb.sh build/test-release
phase sanitize sanitize
phase bench bench
phase fuzz scripts/fuzz.sh "${COLLECTOR_FUZZ_SECONDS:-30}"
phase windows scripts/test-windows.sh
phase macos scripts/test-macos.sh
phase clean-root scripts/clean-root.sh

printf '=== phases\n%s%-18s %4d s\n' "$times" "all" $(($(date +%s) - began))
if [ "$failed" -eq 0 ]; then
  echo "$passed passed, $skipped skipped, 0 failed"
else
  echo "$passed passed, $skipped skipped, $failed failed:$failures"
  printf 'to run a failed phase again:\n%s' "$rerun"
  exit 1
fi
