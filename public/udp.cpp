/*
 * Finds a datagram endpoint's addresses within a deadline and sends one datagram to it. A failed
 * lookup travels inside the DatagramEndpoint as its error, which sendDatagramTo returns before it
 * opens a socket. The system calls are left to DatagramSocket and resolveDatagramEndpoint.
 */
#include "public/udp.h"

#include <algorithm>
#include <array>

#include "public/apart.h"
#include "public/udp_socket.h"

namespace pub {

void preferIPv4(std::vector<SocketAddress>& addresses, int ipv4Family) {
  // A stable partition keeps the resolver's order within each family.
  std::stable_partition(addresses.begin(), addresses.end(),
                        [&](const SocketAddress& address) { return address.family == ipv4Family; });
}

Error lookupFailed(const std::string& where, const std::string& host, const std::string& why) {
  return Error("dial udp " + where + ": lookup " + host + ": " + why);
}

DatagramEndpoint resolveDatagramEndpointBy(const HostPort& endpoint, Deadline deadline) {
  // An address needs no resolver: it is read at once.
  std::array<uint8_t, 16> v6{};
  if (isDottedIPv4(endpoint.host) || parseIPv6(endpoint.host, v6)) return resolveDatagramEndpoint(endpoint);
  // The lambda holds its own copy of `endpoint`, since a late lookup can outlive this call.
  auto lookup = runApart<DatagramEndpoint>(deadline, [endpoint] { return resolveDatagramEndpoint(endpoint); });
  if (lookup.kind == ApartOutcome<DatagramEndpoint>::Kind::Done) return std::move(lookup.value);
  DatagramEndpoint failed;
  failed.where = endpoint.host + ":" + endpoint.port;
  failed.err = lookupFailed(
      failed.where, endpoint.host,
      lookup.kind == ApartOutcome<DatagramEndpoint>::Kind::Late ? "no answer within the run's limit" : "out of memory");
  return failed;
}

Error sendDatagramTo(const DatagramEndpoint& endpoint, std::string_view payload) {
  const std::string& where = endpoint.where;
  if (endpoint.err) return endpoint.err;
  // Returned as it stands when the address list is empty.
  Error last("dial udp " + where + ": no address");
  for (const SocketAddress& address : endpoint.addresses) {
    // Closed at the end of each turn, by `continue` and `return` too.
    DatagramSocket socket(address.family, address.socktype, address.protocol);
    if (int code = socket.openError()) {
      last = Error("dial udp " + where + ": socket: " + osErrorText(code));
      continue;
    }
    // Connecting a UDP socket sends nothing; it fixes the peer, and can fail for want of a route.
    if (int code = socket.connect(address.bytes)) {
      last = Error("dial udp " + where + ": connect: " + osErrorText(code));
      continue;
    }
    int code = 0;
    long long sent = socket.send(payload, code);
    // From here on the result is final: no other address is tried after a send.
    if (sent < 0) return Error("write udp " + where + ": " + osErrorText(code));
    if (static_cast<size_t>(sent) != payload.size()) return Error("write udp " + where + ": short write");
    return {};
  }
  return last;
}

}  // namespace pub
