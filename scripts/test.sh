#!/bin/sh
# Sets up and runs the whole test suite: the release build's unit and
# end-to-end tests, the unit tests under address and undefined-behaviour
# sanitizers, a short run of each fuzzer, and the Windows build's tests
# under wine. The benchmarks are built, not run: they are instruments.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh linux windows bench

cmake --preset release
cmake --build --preset release
ctest --preset release

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

cmake --preset bench
cmake --build --preset bench

scripts/fuzz.sh "${COLLECTOR_FUZZ_SECONDS:-30}"

scripts/test-windows.sh
