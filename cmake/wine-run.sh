#!/bin/sh
# Runs a Windows program under wine with the environment the tests rely on:
# a prefix the test run owns, no debug noise, no crash dialog on stdout, no
# display, and a UTF-8 locale so that Chinese arguments survive.
: "${WINEPREFIX:=${COLLECTOR_WINEPREFIX:-$HOME/.wine-asset-collector}}"
export WINEPREFIX
export WINEDEBUG=-all
# COLLECTOR_EXTRA_DLLOVERRIDES adds overrides for one test.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d${COLLECTOR_EXTRA_DLLOVERRIDES:+;$COLLECTOR_EXTRA_DLLOVERRIDES}"
export LANG=C.UTF-8
unset DISPLAY
exec wine "$@"
