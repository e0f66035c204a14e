#!/bin/sh
# Sets up and runs the whole test suite: the release build's unit and
# end-to-end tests, the unit tests under address and undefined-behaviour
# sanitizers, and the Windows build's tests under wine.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh linux windows

cmake --preset release
cmake --build --preset release
ctest --preset release

cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize

if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh
fi
