#!/bin/sh
# What two parts of the launcher cost, each against a twin build that lacks
# it, the two run alternately by bench/alternate.py on a test host (records
# to a UDP sink on its loopback, every endpoint on loopback):
#   guard   the tool against a twin that starts no child guard, at one
#           address (the log daemon given by address)
#   lookup  the tool against a twin that looks the log daemon's name up
#           inline, when its first record is sent (no thread), the name
#           given as "localhost" (/etc/hosts) and as a name that a DNS
#           server on the host's loopback answers after 2 ms
# The twins are made from the working tree (git ls-files) with one line
# changed each, and built with the bench preset under build/twins/.
# Needs root. Usage: bench/twins.sh [RUNS]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-1000}
[ "$(id -u)" -eq 0 ] || { echo "twins.sh needs root for its network namespace" >&2; exit 77; }
scripts/deps.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$PWD/build/bench/collector/asset-collector

# twin NAME FILE OLD NEW: the tree with one line of FILE replaced.
twin() {
  dir=$PWD/build/twins/$1
  rm -rf "$dir/src"
  mkdir -p "$dir/src"
  git ls-files -co --exclude-standard | tar -cf - -T - | tar -xf - -C "$dir/src"
  python3 - "$dir/src/$2" "$3" "$4" <<'PY'
import sys
path, old, new = sys.argv[1:]
text = open(path).read()
if text.count(old) != 1:
    sys.exit("twin: %r is not once in %s" % (old, path))
open(path, "w").write(text.replace(old, new))
PY
  (cd "$dir/src" && cmake --preset bench >/dev/null && cmake --build --preset bench --target asset-collector >/dev/null)
  echo "$dir/src/build/bench/collector/asset-collector"
}
unguarded=$(twin unguarded public/startup.cpp "settings.runTimeoutSeconds, &childGuard_}" \
  "settings.runTimeoutSeconds, nullptr}")
inline=$(twin inline-lookup public/udp.cpp "  if (isDottedIPv4(endpoint.host) || parseIPv6(endpoint.host, v6)) return;" \
  "  return;")

work=$(mktemp -d)
ns=collector-twins-$$
cleanup() {
  for pid in ${sink:-} ${dns:-}; do kill "$pid" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "/etc/netns/$ns" "$work"
}
trap cleanup EXIT INT TERM
. scripts/testhost.sh
make_test_host "$ns"
# The host's own resolver: a DNS server on its loopback (ip netns exec
# mounts this file on /etc/resolv.conf).
mkdir -p "/etc/netns/$ns"
echo "nameserver 127.0.0.1" >"/etc/netns/$ns/resolv.conf"
in_ns="ip netns exec $ns"
$in_ns python3 bench/udp_count.py "$work/count.port" "$work/count" & sink=$!
$in_ns python3 bench/dns_stub.py 2 "$work/dns.ready" & dns=$!
while [ ! -s "$work/count.port" ] || [ ! -s "$work/dns.ready" ]; do sleep 0.05; done
port=$(cat "$work/count.port")

run() {  # DAEMON BINARY: the command line of one run
  echo "env -i LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin COMPUTERNAME=BENCH-PC COLLECTOR_LOG_DAEMON=127.0.0.1:9" \
    "COLLECTOR_REFUSAL_WAIT=0 COLLECTOR_OFFDOMAIN_LOG_DAEMON=$1 COLLECTOR_WXWORK_API_BASE=https://127.0.0.1:1" \
    "$2 -region 宁波 -name bench"
}
echo "| part | log daemon | tool mean ± σ (ms) | median | twin mean ± σ (ms) | median | tool / twin, means | medians | 95 % interval, means |"
echo "|---|---|---|---|---|---|---|---|---|"
echo "| guard | 127.0.0.1 | $($in_ns python3 bench/alternate.py "$runs" "$(run 127.0.0.1:$port "$tool")" \
  "$(run 127.0.0.1:$port "$unguarded")") |"
for name in localhost logs.bench.test; do
  echo "| lookup | $name | $($in_ns python3 bench/alternate.py "$runs" "$(run $name:$port "$tool")" \
    "$(run $name:$port "$inline")") |"
done
