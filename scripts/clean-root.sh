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
loghost=$(ls "$root"/src/build/release/asset-collector-loghost_*_all.deb)
zip=$(ls "$root"/src/build/windows/asset-collector-*-win64.zip)
lintian --fail-on error,warning "$deb" "$loghost"
for f in asset-collector.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt logon.cmd asset-collector-task.xml; do
  unzip -l "$zip" | grep -q " $f$" || { echo "clean-root: no $f in $zip" >&2; exit 1; }
done
for dir in "$root/src/build/release" "$root/src/build/windows"; do
  (cd "$dir" && sha256sum -c SHA256SUMS) || { echo "clean-root: SHA256SUMS in $dir does not check out" >&2; exit 1; }
done
echo "clean-root: $(basename "$deb"), $(basename "$loghost") (lintian clean) and $(basename "$zip") built from the README's lines"
cp "$deb" "$loghost" "$cache/"
deb=$cache/$(basename "$deb")
loghost=$cache/$(basename "$loghost")

echo "== a log host from its package in a clean root"
root=$(fresh_root)
cp "$loghost" "$root/tmp/"
# apt installs rsyslog and logrotate with it, from the mirror (without the
# recommended mailer, whose set-up a chroot cannot finish). As in any
# chroot, no service starts while packages are installed (policy-rc.d):
# the test starts rsyslogd itself, apart from this machine's network.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
in_root "$root" "apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/$(basename "$loghost")" >"$cache/loghost.out" 2>&1 ||
  { tail -30 "$cache/loghost.out" >&2; exit 1; }
grep "asset-collector-loghost:" "$cache/loghost.out" || true
# rsyslog runs without systemd here, on a loopback of its own; the chroot
# shares the machine's kernel log, which it must not read (imklog).
cat >"$root/tmp/loghost-test.sh" <<'TEST'
set -eu
sed -i 's/^module(load="imklog"/#&/' /etc/rsyslog.conf
rsyslogd -N1
rsyslogd
send() { bash -c 'printf "%s" "$1" >/dev/udp/127.0.0.1/16824' sh "$1"; }
landed() { for i in $(seq 50); do grep -qF "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
log=/var/log/asset-collector.log
first='{"_Time":"first"}'
for i in $(seq 20); do send "$first"; landed "$first" "$log" && break; done
landed "$first" "$log"
# The README's own test datagram, sent to this host.
sh /tmp/readme-datagram.sh
landed '{"_Time":"test","Message":"hello"}' "$log"
[ "$(stat -c %a:%U:%G "$log")" = 640:root:adm ] || { echo "mode $(stat -c %a:%U:%G "$log")"; exit 1; }
logrotate -f /etc/logrotate.d/asset-collector
second='{"_Time":"second"}'
send "$second"
landed "$second" "$log"
if grep -qF "$second" "$log.1"; then echo "the record went into $log.1"; exit 1; fi
kill "$(cat /run/rsyslogd.pid)"
TEST
grep -F '/dev/udp/loghost.corp.example/16824' README.md | sed 's|loghost.corp.example|127.0.0.1|' >"$root/tmp/readme-datagram.sh"
[ -s "$root/tmp/readme-datagram.sh" ] || { echo "clean-root: no test datagram in README.md" >&2; exit 1; }
unshare --net --mount --propagation private sh -ec '
  r=$1
  ip link set lo up
  mount -t proc proc "$r/proc"
  chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 sh /tmp/loghost-test.sh' sh "$root"
echo "clean-root: the log host's package installed with rsyslog and logrotate; rsyslogd -N1 passed, a record (and the README's test datagram) landed 0640 root:adm, and after logrotate -f the next landed in the new file"

echo "== the tool's package on a slim image (dpkg leaves out /usr/share/doc)"
cp "$deb" "$root/tmp/"
printf 'path-exclude=/usr/share/doc/*\n' >"$root/etc/dpkg/dpkg.cfg.d/excludes"
in_root "$root" "apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb")" >"$cache/tool.out" 2>&1 ||
  { tail -30 "$cache/tool.out" >&2; exit 1; }
for f in lib/systemd/system/asset-collector.service lib/systemd/system/asset-collector.timer etc/default/asset-collector; do
  [ -f "$root/$f" ] || { echo "clean-root: /$f not installed on a slim image" >&2; exit 1; }
done
[ ! -e "$root/usr/share/doc/asset-collector/copyright" ] || { echo "clean-root: path-exclude had no effect" >&2; exit 1; }
if ls "$root"/etc/systemd/system/*/asset-collector.* >/dev/null 2>&1; then
  echo "clean-root: the package enabled a unit" >&2; exit 1
fi
[ "$(stat -c %a "$root/etc/default/asset-collector")" = 600 ] || { echo "clean-root: settings file not 0600" >&2; exit 1; }
echo "clean-root: the units in /lib/systemd/system, disabled, and /etc/default/asset-collector (0600) on a root that excludes /usr/share/doc"

echo "== the quick start's job (scripts/demo.sh) in a clean root"
root=$(fresh_root)
out=$cache/demo.out
in_root "$root" "cd /src; scripts/demo.sh" >"$out" 2>&1 || { tail -30 "$out" >&2; exit 1; }
grep -q "^exit status 0$" "$out" || { tail -30 "$out" >&2; exit 1; }
sed -n '/^== \(no test host\|not root\|asset-collector\)/,$p' "$out"
echo "clean-root: scripts/demo.sh ran the job in a clean root"
