#!/bin/sh
# Sets up, builds, and runs the tool's whole job with its records going to
# a UDP receiver on loopback, then shows the records it received. As root,
# the run happens on a small test host (a network namespace holding
# 192.168.0.15/24), so that a Ningbo address is found; otherwise on this
# machine as it is. Nothing is sent anywhere but loopback.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh demo
# A build of its own, without the tests and their dependencies.
cmake --preset release -B build/demo -DCOLLECTOR_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo
tool=$PWD/build/demo/collector/asset-collector
work=$(mktemp -d)
ns=""
cleanup() {
  [ -n "${sink:-}" ] && kill "$sink" 2>/dev/null || true
  [ -n "$ns" ] && ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

. scripts/testhost.sh
run_in=""
if [ "$(id -u)" -ne 0 ]; then
  echo "== not root: no test host, so the run finds only this machine's own 192.168.0.x addresses (often none: [])"
elif why=$(make_test_host collector-demo-$$ 2>&1); then
  ns=collector-demo-$$
  run_in="ip netns exec $ns"
else
  # A chroot or a container without network namespaces.
  echo "== no test host could be made (${why:-ip netns failed}): the run finds only this machine's own addresses"
fi

$run_in python3 tests/support/udp_sink.py "$work/port" "$work/records" &
sink=$!
while [ ! -s "$work/port" ]; do sleep 0.05; done
endpoint=127.0.0.1:$(cat "$work/port")

status=0
echo "== asset-collector -region 宁波 -dept 技术部门 -name 演示 (records to $endpoint${ns:+, on test host $ns})"
$run_in env LANG=C.UTF-8 COMPUTERNAME=DEMO-PC \
  COLLECTOR_LOG_DAEMON="$endpoint" COLLECTOR_OFFDOMAIN_LOG_DAEMON="$endpoint" \
  COLLECTOR_WXWORK_API_BASE=https://127.0.0.1:1 \
  "$tool" -region 宁波 -dept 技术部门 -name 演示 || status=$?
echo "exit status $status"
sleep 0.3
echo "== records received by the log receiver"
python3 -c 'import base64,sys
for line in open(sys.argv[1], "rb"):
    print(base64.b64decode(line).decode("utf-8", "replace"))' "$work/records"
