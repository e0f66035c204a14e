#!/bin/sh
# The floor of the tool's job on Linux: list the IPv4 addresses, then ask
# the neighbour table for the hardware address of one of them.
ip -4 -o addr show >/dev/null
sh -c "arp $1 | awk '{print \$4}'" >/dev/null
