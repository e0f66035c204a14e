#!/bin/sh
# Signs a Windows executable in place with Authenticode, through Debian's
# osslsigncode. Usage: scripts/sign-windows.sh PFX PASSWORD EXE
# The password reaches osslsigncode through a file only this user can read,
# never its command line.
set -eu
[ $# -eq 3 ] || { echo "usage: $0 PFX PASSWORD EXE" >&2; exit 2; }
pfx=$1 exe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
umask 077
printf '%s' "$2" >"$work/pass"
osslsigncode sign -pkcs12 "$pfx" -readpass "$work/pass" -n asset-collector -h sha256 \
  -in "$exe" -out "$work/signed.exe" >/dev/null
cat "$work/signed.exe" >"$exe"
