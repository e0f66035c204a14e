#!/bin/sh
# The Linux package as an administrator meets it: lintian reports no error
# and no warning, it installs into and is removed from a throwaway root,
# and what it installs works. Usage: tests/package/check_deb.sh BUILD_DIR
set -eu
build=$1
deb=$build/asset-collector_2.2.2_amd64.deb
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
[ -f "$deb" ] || { echo "no $deb" >&2; exit 1; }

loghost=$build/asset-collector-loghost_2.2.2_all.deb
[ -f "$loghost" ] || { echo "no $loghost" >&2; exit 1; }
lintian --fail-on error,warning "$deb" "$loghost"
(cd "$build" && sha256sum -c SHA256SUMS >/dev/null) || { echo "SHA256SUMS does not check out" >&2; exit 1; }
# The log host's package: the drop-in, its module file and the rotation
# rule where rsyslog and logrotate read them, as conffiles, and what it
# needs named. (Installed and run in a clean root by scripts/clean-root.sh.)
[ "$(dpkg-deb -f "$loghost" Depends)" = "rsyslog, logrotate" ] || { echo "loghost Depends" >&2; exit 1; }
conffiles=$(dpkg-deb --ctrl-tarfile "$loghost" | tar -xO ./conffiles)
[ "$conffiles" = "/etc/logrotate.d/asset-collector
/etc/rsyslog.d/asset-collector-imudp.conf
/etc/rsyslog.d/asset-collector.conf" ] || { echo "loghost conffiles: $conffiles" >&2; exit 1; }
for f in ./etc/rsyslog.d/asset-collector.conf ./etc/rsyslog.d/asset-collector-imudp.conf ./etc/logrotate.d/asset-collector; do
  dpkg-deb -c "$loghost" | grep -q " $f$" || { echo "loghost lacks $f" >&2; exit 1; }
done
# What dpkg cannot see (libcurl is opened at run time) is named, with the
# version its options need and Debian 13's package name as the alternative.
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *"libcurl4 (>= 7.87.0) | libcurl4t64 (>= 7.87.0)"*"libc6 (>= "*) ;;
  *) echo "Depends lacks libcurl or libc: $depends" >&2; exit 1 ;;
esac
# The C++ run-time is Debian's shared one, which its security updates reach.
case "$depends" in
  *"libstdc++6 (>= "*) ;;
  *) echo "Depends lacks libstdc++6 (the run-time linked in?): $depends" >&2; exit 1 ;;
esac

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The throwaway root has no libc6 or libcurl4 of its own to satisfy Depends.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >/dev/null
for f in usr/bin/asset-collector usr/lib/asset-collector/asset-collector-guard usr/share/man/man1/asset-collector.1.gz \
         usr/share/doc/asset-collector/copyright usr/share/doc/asset-collector/changelog.gz \
         usr/share/doc/asset-collector/examples/asset-collector.conf \
         usr/share/doc/asset-collector/examples/asset-collector-imudp.conf \
         usr/share/doc/asset-collector/examples/asset-collector.logrotate \
         lib/systemd/system/asset-collector.service lib/systemd/system/asset-collector.timer \
         etc/default/asset-collector; do
  [ -f "$root/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# The units are where systemd finds them even where dpkg excludes
# /usr/share/doc; the settings file is a conffile that root alone reads,
# with every setting commented; nothing enables the timer.
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = "/etc/default/asset-collector" ] ||
  { echo "tool conffiles" >&2; exit 1; }
[ "$(stat -c %a "$root/etc/default/asset-collector")" = 600 ] || { echo "/etc/default/asset-collector not 0600" >&2; exit 1; }
if grep -v '^#' "$root/etc/default/asset-collector" | grep -q .; then
  echo "/etc/default/asset-collector sets a value" >&2; exit 1
fi
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q postinst; then echo "the tool's package has a postinst" >&2; exit 1; fi
for b in usr/bin/asset-collector usr/lib/asset-collector/asset-collector-guard; do
  if readelf -S "$root/$b" | grep -q '\.comment'; then echo "$b keeps .comment" >&2; exit 1; fi
done
# The guard's program needs the C library alone.
[ "$(readelf -d "$root/usr/lib/asset-collector/asset-collector-guard" | grep -c NEEDED)" = 1 ] ||
  { echo "the guard's program needs more than libc" >&2; readelf -d "$root/usr/lib/asset-collector/asset-collector-guard" >&2; exit 1; }
# The installed tool runs (usage, status 0) and its man page renders.
status=0
"$root/usr/bin/asset-collector" -h >/dev/null 2>"$root/usage.txt" || status=$?
[ "$status" -eq 0 ] && grep -q "^Usage of " "$root/usage.txt" || { echo "installed tool did not run" >&2; exit 1; }
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/asset-collector.1.gz" 2>&1 >/dev/null)
[ -z "$out" ] || { echo "man page: $out" >&2; exit 1; }
# The systemd units in the examples are clean to systemd-analyze, with the
# installed tool as their program (the man page is the root's, not this
# machine's: --man=no).
units=$(mktemp -d)
sed "s|/usr/bin/asset-collector|$root/usr/bin/asset-collector|" \
  "$root/lib/systemd/system/asset-collector.service" >"$units/asset-collector.service"
cp "$root/lib/systemd/system/asset-collector.timer" "$units/"
verified=$(systemd-analyze verify --man=no "$units/asset-collector.timer" "$units/asset-collector.service" 2>&1) ||
  { echo "systemd-analyze verify: $verified" >&2; rm -rf "$units"; exit 1; }
[ -z "$verified" ] || { echo "systemd-analyze verify: $verified" >&2; rm -rf "$units"; exit 1; }
# Hardened as far as the job allows: the README gives the score.
exposure=$(systemd-analyze security --offline=yes "$units/asset-collector.service" 2>&1 |
  sed -n 's/.*Overall exposure level for asset-collector.service: \([0-9.]*\).*/\1/p')
rm -rf "$units"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' ||
  { echo "systemd-analyze security: exposure ${exposure:-unknown}, more than 2.0" >&2; exit 1; }
# The Debian changelog is CHANGELOG.md's section for the version built.
zcat "$root/usr/share/doc/asset-collector/changelog.gz" | head -1 | grep -q "^asset-collector (2.2.2) stable;" &&
  zcat "$root/usr/share/doc/asset-collector/changelog.gz" | grep -q "^  \* Deliberate differences from the published behaviour:$" ||
  { echo "changelog is not CHANGELOG.md's section" >&2; exit 1; }
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -r asset-collector >/dev/null
if [ -e "$root/usr/bin/asset-collector" ]; then echo "not removed" >&2; exit 1; fi
[ "$(dpkg-deb -f "$deb" Homepage)" = "$(sed -n 's/^COLLECTOR_PROJECT_ADDRESS:STRING=//p' "$build/CMakeCache.txt")" ] ||
  { echo "Homepage is not the project's address" >&2; exit 1; }

# Two packagings of one build, and the package of a second build of this
# commit, are the same bytes; a site's rebuild with a revision upgrades it.
first=$(sha256sum <"$deb")
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
[ "$(sha256sum <"$deb")" = "$first" ] || { echo "two packagings differ" >&2; exit 1; }
twin=$build/package-twin
settings=$(sed -n 's/^\(COLLECTOR_[A-Z_]*\|CMAKE_BUILD_TYPE\):[A-Z]*=\(.*\)$/-D\1=\2/p' "$build/CMakeCache.txt" |
  grep -v -e '^-DCOLLECTOR_BUILD_TESTS=' -e '^-DCOLLECTOR_PACKAGE_REVISION=')
# shellcheck disable=SC2086 # one -D per line, no blanks in them
IFS='
'
# The second build is compiled under umask 077, and packaged once as usual
# (the same bytes) and once under umask 077 too: the installed modes never
# follow the builder's (only the ar members' own modes, which dpkg does not
# use, do).
(
  umask 077
  cmake -S . -B "$twin" -G Ninja $settings -DCOLLECTOR_BUILD_TESTS=OFF -DCOLLECTOR_PACKAGE_REVISION= >/dev/null
  cmake --build "$twin" >/dev/null
)
unset IFS
(cd "$twin" && rm -f ./*.deb && cpack -G DEB >/dev/null)
cmp "$deb" "$twin/asset-collector_2.2.2_amd64.deb" || { echo "a second build's package differs" >&2; exit 1; }
cmp "$loghost" "$twin/asset-collector-loghost_2.2.2_all.deb" || { echo "the loghost package differs" >&2; exit 1; }
(umask 077 && cd "$twin" && rm -f ./*.deb && cpack -G DEB >/dev/null)
for name in asset-collector_2.2.2_amd64.deb asset-collector-loghost_2.2.2_all.deb; do
  [ "$(dpkg-deb -c "$twin/$name")" = "$(dpkg-deb -c "$build/$name")" ] ||
    { echo "$name packaged under umask 077 installs other modes" >&2; exit 1; }
  closed=$(dpkg-deb -c "$twin/$name" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $6 }')
  [ -z "$closed" ] || { echo "directories not 0755 under umask 077: $closed" >&2; exit 1; }
done
cmake -S . -B "$twin" -DCOLLECTOR_PACKAGE_REVISION=3 >/dev/null
cmake --build "$twin" >/dev/null
(cd "$twin" && rm -f ./*.deb && cpack -G DEB >/dev/null)
revised=$twin/asset-collector_2.2.2-3_amd64.deb
lintian --fail-on error,warning "$revised"
[ "$(dpkg-deb -f "$revised" Version)" = "2.2.2-3" ] || { echo "the revision is not 2.2.2-3" >&2; exit 1; }
dpkg --compare-versions 2.2.2-3 gt "$(dpkg-deb -f "$deb" Version)" || { echo "2.2.2-3 does not upgrade" >&2; exit 1; }
dpkg-deb --fsys-tarfile "$revised" | tar -xO ./usr/share/doc/asset-collector/changelog.Debian.gz | zcat | head -1 |
  grep -q "^asset-collector (2.2.2-3) stable;" || { echo "the revision's changelog entry is missing" >&2; exit 1; }
echo "package: lintian clean, installed, ran, its systemd units verified, removed; reproducible; 2.2.2-3 upgrades it"
