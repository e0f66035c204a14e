#!/bin/sh
# The README's deployment build and its quick-start job on a clean Debian 12,
# as a new administrator meets them: a root made with
# `debootstrap --variant=minbase` from the mirror this machine's own apt
# sources name, holding nothing but what the README's commands install.
#   1. The "Building for deployment" block of README.md, line for line, in a
#      fresh root: the .deb and the zip; lintian on the .deb.
#   2. The quick start's first command (scripts/demo.sh) in another fresh
#      root: it installs what it needs, builds and runs the job.
# The base root and the downloaded packages are kept under build/clean-root,
# so that a second run downloads nothing; every run starts from the base.
# Needs root (debootstrap, chroot); without it the phase reports a skip (77).
set -eu
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "clean-root: skipped: needs root for debootstrap and chroot"; exit 77; }
scripts/deps.sh clean-root

# The mirror of this machine's Debian 12 sources, read at run time: the
# first deb entry for the suite itself (not -security or -updates).
suite=bookworm
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror=$(awk -v suite="$suite" '
    /^$/ { if (deb && uris != "" && (" " suites " ") ~ (" " suite " ")) { print uris; exit } deb = 0; uris = ""; suites = "" }
    /^Types:/ { deb = ($0 ~ /(^|[ \t])deb([ \t]|$)/) }
    /^URIs:/ { uris = $2 }
    /^Suites:/ { $1 = ""; suites = $0 }
    END { if (deb && uris != "" && (" " suites " ") ~ (" " suite " ")) print uris }' "$f" | head -1)
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk -v suite="$suite" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/ && $(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || { echo "clean-root: no Debian $suite mirror in this machine's apt sources" >&2; exit 1; }

cache=$PWD/build/clean-root
mkdir -p "$cache/archives/partial"
base=$cache/base-$suite.tar
if [ ! -f "$base" ]; then
  echo "== debootstrap --variant=minbase $suite from $mirror"
  tmp=$(mktemp -d "$cache/debootstrap.XXXXXX")
  debootstrap --variant=minbase --cache-dir="$cache/archives" "$suite" "$tmp" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log" >&2; rm -rf "$tmp"; exit 1; }
  tar -C "$tmp" -cf "$base.tmp" .
  rm -rf "$tmp"
  mv "$base.tmp" "$base"
fi

roots=""
cleanup() { for r in $roots; do rm -rf "$r"; done; }
trap cleanup EXIT INT TERM

# A fresh root from the base with this tree (its tracked files) in /src.
fresh_root() {
  r=$(mktemp -d "$cache/root.XXXXXX")
  roots="$roots $r"
  tar -C "$r" -xf "$base"
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  mkdir -p "$r/src"
  # The tree's own files: from git in a checkout, else (a release tarball)
  # everything outside the build folders.
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z
  else
    find . -path ./build -prune -o -type f -print0
  fi | tar --null -T - -cf - | tar -C "$r/src" -xf -
  echo "$r"
}

# Runs a script in the root, with /proc and the package cache mounted in a
# mount namespace of its own (nothing stays mounted afterwards).
in_root() {
  r=$1
  shift
  unshare --mount --propagation private sh -ec '
    r=$1; cache=$2; shift 2
    mount -t proc proc "$r/proc"
    mount --bind "$cache/archives" "$r/var/cache/apt/archives"
    chroot "$r" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive sh -ec "$*"' sh "$r" "$cache" "$@"
}

echo "== the README's deployment build in a clean root"
root=$(fresh_root)
block=$(awk '/^## Building for deployment/ { section = 1 } section && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit } inside' README.md)
[ -n "$block" ] || { echo "clean-root: no build block in README.md" >&2; exit 1; }
printf '%s\n' "$block" | sed 's/^/    /'
in_root "$root" "cd /src; $block"
deb=$(ls "$root"/src/build/release/asset-collector_*_amd64.deb)
zip=$(ls "$root"/src/build/windows/asset-collector-*-win64.zip)
lintian --fail-on error,warning "$deb"
unzip -l "$zip" | grep -q " asset-collector.exe$" || { echo "clean-root: no .exe in $zip" >&2; exit 1; }
echo "clean-root: $(basename "$deb") (lintian clean) and $(basename "$zip") built from the README's lines"

echo "== the quick start's job (scripts/demo.sh) in a clean root"
root=$(fresh_root)
out=$cache/demo.out
in_root "$root" "cd /src; scripts/demo.sh" >"$out" 2>&1 || { tail -30 "$out" >&2; exit 1; }
grep -q "^exit status 0$" "$out" || { tail -30 "$out" >&2; exit 1; }
sed -n '/^== asset-collector/,$p' "$out"
echo "clean-root: scripts/demo.sh ran the job in a clean root"
