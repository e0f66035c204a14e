#!/bin/sh
# Signs a Windows executable in place with Authenticode and a time stamp,
# through Debian's osslsigncode. Packaging calls it (see the README:
# COLLECTOR_SIGN_PFX=... cpack), so the zip holds the signed copy.
#
#   scripts/sign-windows.sh PFX EXE
#
# The PFX password comes from the file COLLECTOR_PFX_PASSWORD_FILE or the
# variable COLLECTOR_PFX_PASSWORD, never from the command line, and reaches
# osslsigncode through a file only this user can read. The time stamp, which
# keeps the signature valid after the certificate expires, comes from the
# RFC 3161 server COLLECTOR_TIMESTAMP_URL (default
# http://timestamp.digicert.com; "none" signs without one).
set -eu
[ $# -eq 2 ] || { echo "usage: $0 PFX EXE (password in COLLECTOR_PFX_PASSWORD_FILE or COLLECTOR_PFX_PASSWORD)" >&2; exit 2; }
pfx=$1 exe=$2
timestamp=${COLLECTOR_TIMESTAMP_URL:-http://timestamp.digicert.com}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
umask 077
if [ -n "${COLLECTOR_PFX_PASSWORD_FILE:-}" ]; then
  cp "$COLLECTOR_PFX_PASSWORD_FILE" "$work/pass"
elif [ -n "${COLLECTOR_PFX_PASSWORD+set}" ]; then
  printf '%s' "$COLLECTOR_PFX_PASSWORD" >"$work/pass"
else
  echo "$0: set COLLECTOR_PFX_PASSWORD_FILE or COLLECTOR_PFX_PASSWORD" >&2
  exit 2
fi
set -- sign -pkcs12 "$pfx" -readpass "$work/pass" -n asset-collector -h sha256 -in "$exe" -out "$work/signed.exe"
[ "$timestamp" = none ] || set -- "$@" -ts "$timestamp"
osslsigncode "$@" >/dev/null
cat "$work/signed.exe" >"$exe"
