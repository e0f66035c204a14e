#!/bin/sh
# Whole-process comparison, side by side in one hyperfine run, on a test
# host (a network namespace holding 192.168.0.15/24, records to a UDP sink on
# its loopback):
#   a  the tool's whole job
#   b  the floor: `ip -4 -o addr show`, then `sh -c "arp ADDR | awk ..."`
#   c  `facter networking`, where facter is installed
#   d  the tool's whole job with its one record undeliverable, so that it
#      raises an alert against the loopback HTTPS stand-in (token + send)
# Then peak RSS of each (/usr/bin/time -v) and the tool's own CPU time with
# its children excluded (the bench build prints getrusage(RUSAGE_SELF); the
# tool is started straight from Python, so that the count is its own, from
# its exec, and not also env's or ip's before it).
# Last, the scaling case: the tool against the floor with 1, 4, 16 and 64
# matching addresses (`ip -4 -o addr` plus one pipeline per address), the
# two run alternately by bench/alternate.py, and the tool's peak RSS at
# 1, 64 and 1,024 addresses.
# Every timer runs inside the namespace: timing `ip netns exec` for each
# command would add a constant of about 3 ms to both sides.
# Needs root. Usage: bench/compare.sh [RUNS]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-100}
scripts/deps.sh bench
[ "$(id -u)" -eq 0 ] || { echo "compare.sh needs root for its network namespace" >&2; exit 77; }
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=$PWD/build/bench/collector/asset-collector
work=$(mktemp -d)
ns=collector-bench-$$
cleanup() {
  for pid in ${sink:-} ${wx:-} ${counter:-}; do kill "$pid" 2>/dev/null || true; done
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

. scripts/testhost.sh
make_test_host "$ns"
in_ns="ip netns exec $ns"

$in_ns python3 tests/support/udp_sink.py "$work/sink.port" "$work/sink.out" & sink=$!
mkdir "$work/wx"
$in_ns python3 tests/support/wx_server.py "$work/wx" & wx=$!
while [ ! -s "$work/sink.port" ] || [ ! -s "$work/wx/port" ]; do sleep 0.05; done
sink_at=127.0.0.1:$(cat "$work/sink.port")
wx_at=https://127.0.0.1:$(cat "$work/wx/port")/ok

# The end of a run waits idle for a late refusal (COLLECTOR_REFUSAL_WAIT):
# off here, so that the comparison is of the work.
common="env -i LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin COMPUTERNAME=BENCH-PC COLLECTOR_LOG_DAEMON=127.0.0.1:9 COLLECTOR_REFUSAL_WAIT=0"
cmd_a="$common COLLECTOR_OFFDOMAIN_LOG_DAEMON=$sink_at COLLECTOR_WXWORK_API_BASE=https://127.0.0.1:1 $tool -region 宁波 -name bench"
cmd_b="$PWD/bench/floor.sh 192.168.0.15"
cmd_d="$common COLLECTOR_OFFDOMAIN_LOG_DAEMON=127.0.0.1:99999 COLLECTOR_WXWORK_API_BASE=$wx_at COLLECTOR_CA_FILE=$work/wx/ca.pem $tool -region 宁波 -name bench"
set -- -N --warmup 5 --runs "$runs" --export-json "$work/times.json" -n a "$cmd_a" -n b "$cmd_b" -n d "$cmd_d"
if command -v facter >/dev/null 2>&1; then
  cmd_c="facter networking"
  set -- "$@" -n c "$cmd_c"
fi
$in_ns hyperfine "$@" >"$work/hyperfine.txt"
cat "$work/hyperfine.txt"

peak_rss() {  # kB, the largest of five runs
  max=0
  for i in 1 2 3 4 5; do
    kb=$($in_ns /usr/bin/time -v $1 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
    [ "$kb" -gt "$max" ] && max=$kb
  done
  echo "$max"
}
rss_a=$(peak_rss "$cmd_a")
rss_b=$(peak_rss "$cmd_b")
rss_c=""
[ -n "${cmd_c:-}" ] && rss_c=$(peak_rss "$cmd_c")

cpu=$($in_ns python3 - "$tool" "$sink_at" <<'PY'
import re, subprocess, sys
env = {"LANG": "C.UTF-8", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "COMPUTERNAME": "BENCH-PC",
       "COLLECTOR_LOG_DAEMON": "127.0.0.1:9", "COLLECTOR_REFUSAL_WAIT": "0",
       "COLLECTOR_OFFDOMAIN_LOG_DAEMON": sys.argv[2], "COLLECTOR_WXWORK_API_BASE": "https://127.0.0.1:1"}
for _ in range(30):
    done = subprocess.run([sys.argv[1], "-region", "宁波", "-name", "bench"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    print(re.search(r"^cpu-self-us: (\d+)", done.stderr, re.M).group(1))
PY
)

python3 - "$work/times.json" "$rss_a" "$rss_b" "$rss_c" "$cpu" <<'PY'
import json, statistics, sys
times = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mean = {k: v["mean"] * 1000 for k, v in times.items()}
rss = {"a": sys.argv[2], "b": sys.argv[3], "c": sys.argv[4]}
cpu = sorted(int(x) for x in sys.argv[5].split())
print()
print("| run | mean (ms) | σ (ms) | peak RSS (KiB) |")
print("|---|---|---|---|")
for k in sorted(mean):
    print("| %s | %.2f | %.2f | %s |" % (k, mean[k], times[k]["stddev"] * 1000, rss.get(k) or "—"))
print()
print("a/b = %.2f (goal <= 1.0)" % (mean["a"] / mean["b"]))
if "c" in mean:
    print("c/a = %.1f (goal >= 50)" % (mean["c"] / mean["a"]))
else:
    print("c/a: facter is not installed")
print("alert path d - a = %.2f ms (goal <= 25)" % (mean["d"] - mean["a"]))
print("tool's own CPU time, children excluded: median %.2f ms, max %.2f ms over %d runs (goal <= 1.5)"
      % (statistics.median(cpu) / 1000, max(cpu) / 1000, len(cpu)))
print("tool's peak RSS at one address: %.2f MiB (goal <= 4)" % (int(rss["a"]) / 1024))
PY

# Scaling: N addresses on veth0 (192.168.0.15 and 192.168.0.100 onwards).
# The tool and the floor alternate, RUNS times each per size, both with the
# same environment; the records go to a receiver that wakes every 50 ms, so
# that its work for the tool's records does not land in the tool's time, and
# that counts them: a tool that sent fewer than one record per address would
# not be measured doing its job.
$in_ns python3 bench/udp_count.py "$work/count.port" "$work/count" & counter=$!
while [ ! -s "$work/count.port" ]; do sleep 0.05; done
count_at=127.0.0.1:$(cat "$work/count.port")
clean="env -i LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin"
cmd_s="$common COLLECTOR_OFFDOMAIN_LOG_DAEMON=$count_at COLLECTOR_WXWORK_API_BASE=https://127.0.0.1:1 $tool -region 宁波 -name bench"
echo
echo "| addresses | tool mean ± σ (ms) | tool median | floor mean ± σ (ms) | floor median | tool / floor, means | medians | 95 % interval, means |"
echo "|---|---|---|---|---|---|---|---|"
have=1
for n in 1 4 16 64; do
  while [ "$have" -lt "$n" ]; do
    ip -n "$ns" addr add "192.168.0.$((99 + have))/24" dev veth0
    have=$((have + 1))
  done
  addrs=$($in_ns ip -4 -o addr show dev veth0 | awk '{sub("/.*", "", $4); print $4}' | tr '\n' ' ')
  floor="$work/floor-$n.sh"
  { echo "ip -4 -o addr show >/dev/null"
    for a in $addrs; do echo "sh -c \"arp $a | awk '{print \\\$4}'\" >/dev/null"; done; } >"$floor"
  sleep 0.2
  before=$(cat "$work/count")
  row=$($in_ns python3 bench/alternate.py "$runs" "$cmd_s" "$clean sh $floor")
  sleep 0.2
  sent=$(($(cat "$work/count") - before))
  if [ "$sent" -lt $((n * (runs + 3))) ]; then
    echo "the tool sent $sent records in $((runs + 3)) runs with $n addresses" >&2
    exit 1
  fi
  echo "| $n | $row |"
done
echo "(goal: tool / floor <= 1.0 at one address, <= 1.10 at 64)"

# Peak RSS with many addresses: 64 (as the scaling case left them) and
# 1,024 on veth0, the largest of three runs at each size (one pipeline per
# address, so a 1,024-address run takes seconds); one address is above.
echo
echo "| addresses | tool's peak RSS (KiB) |"
echo "|---|---|"
for n in 64 1024; do
  while [ "$have" -lt "$n" ]; do
    ip -n "$ns" addr add "10.$(( (have >> 8) + 100 )).$((have & 255)).1/32" dev veth0
    have=$((have + 1))
  done
  max=0
  for i in 1 2 3; do
    kb=$($in_ns /usr/bin/time -v $cmd_s 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
    [ "$kb" -gt "$max" ] && max=$kb
  done
  echo "| $(( $($in_ns ip -4 -o addr show dev veth0 | wc -l) )) | $max |"
done
echo "(goal: <= 4096 KiB up to 1,024 addresses)"
