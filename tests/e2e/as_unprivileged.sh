#!/bin/sh
# Runs an end-to-end suite as the user nobody and expects its skip (77):
# a suite that needs root must report a skip, never a pass. The suite and
# the tool are copied into a folder the user nobody can read, wherever the
# tree is.
#   tests/e2e/as_unprivileged.sh SUITE TOOL
set -eu
[ "$(id -u)" -eq 0 ] || exit 77  # only root can take another user's identity
command -v setpriv >/dev/null || exit 77
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/e2e"
cp "$1" "$(dirname "$1")/support.py" "$stage/e2e/"
cp "$2" "$stage/tool"
chmod -R a+rX "$stage"
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 "$stage/e2e/$(basename "$1")" \
  --tool "$stage/tool" >"$stage/out" 2>&1 || status=$?
[ "$status" -eq 77 ] || { cat "$stage/out"; echo "status $status, not 77"; exit 1; }
