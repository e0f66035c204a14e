#!/bin/sh
# Sets up and runs the whole test suite: the release build's unit and
# end-to-end tests, the unit tests under address and undefined-behaviour
# sanitizers, the Windows build's tests under wine, and a short run of each
# fuzzer. The benchmarks are built, not run: they are instruments.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh linux windows bench

cmake --preset release
cmake --build --preset release
ctest --preset release

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

scripts/test-windows.sh

cmake --preset bench
cmake --build --preset bench

scripts/fuzz.sh "${COLLECTOR_FUZZ_SECONDS:-30}"
