#!/bin/sh
# Cross-builds the Windows .exe and its tests with mingw-w64 and runs them
# under wine in a fresh prefix owned by this run.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh windows

cmake --preset windows -DCOLLECTOR_WERROR=ON
cmake --build --preset windows
# Every static part the .exe carries is covered by a notice (the linker's map).
python3 tests/package/check_notices.py build/windows

COLLECTOR_WINEPREFIX=$PWD/build/windows/wineprefix
WINEPREFIX=$COLLECTOR_WINEPREFIX
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export COLLECTOR_WINEPREFIX WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY

rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
# One persistent server for the whole run; its services would otherwise
# hold each test's pipes open and cost seconds per test.
wineserver -p >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT INT TERM
wine cmd /c echo ready >"$WINEPREFIX/warm-up.txt" 2>&1

ctest --preset windows
