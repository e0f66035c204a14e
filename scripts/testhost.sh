# Sourced by scripts that need a small test host: make_test_host NAME makes a
# network namespace with loopback up and 192.168.0.15/24 on a veth pair whose
# two ends both stay inside it, so nothing can leave it.
make_test_host() {
  ip netns add "$1" || return 1
  ip -n "$1" link set lo up
  ip -n "$1" link add veth0 type veth peer name veth0p
  ip -n "$1" addr add 192.168.0.15/24 dev veth0
  ip -n "$1" link set veth0 up
  ip -n "$1" link set veth0p up
}
