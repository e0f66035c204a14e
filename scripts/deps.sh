#!/bin/sh
# Installs, through apt, whatever the build and the tests need and this
# machine lacks. Usage: scripts/deps.sh [linux|windows|bench]...
set -eu

packages="cmake ninja-build g++ pkg-config libgtest-dev libcurl4-openssl-dev nlohmann-json3-dev
  python3 openssl ca-certificates iproute2 net-tools rsyslog mawk time groff-base man-db lintian clang-format clang-tidy"
for part in "$@"; do
  case "$part" in
    linux) ;;
    windows) packages="$packages g++-mingw-w64-x86-64-posix googletest osslsigncode locales" ;;
    bench) packages="$packages libbenchmark-dev hyperfine clang-14 libclang-rt-14-dev time facter" ;;
    *) echo "deps.sh: unknown part $part" >&2; exit 2 ;;
  esac
done

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
wine_missing=""
case " $* " in
  *" windows "*)
    for p in wine wine64 libgnutls30; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || wine_missing="$wine_missing $p"
    done ;;
esac
[ -z "$missing$wine_missing" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "deps.sh: these packages are missing:$missing$wine_missing" >&2
    echo "deps.sh: install them as root, then run this again:" >&2
    [ -n "$missing" ] && echo "  apt-get install -y$missing" >&2
    [ -n "$wine_missing" ] && echo "  apt-get install -y --no-install-recommends$wine_missing" >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
[ -n "$missing" ] && $SUDO apt-get install -y -qq $missing
[ -n "$wine_missing" ] && $SUDO apt-get install -y -qq --no-install-recommends $wine_missing
exit 0
