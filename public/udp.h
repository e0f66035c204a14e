#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "public/deadline.h"
#include "public/error.h"
#include "public/url.h"

namespace pub {

// One resolved address of a datagram endpoint, as the socket calls take it.
struct SocketAddress {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  std::vector<unsigned char> bytes;
};

struct DatagramEndpoint {
  std::string where;  // "host:port", for error texts
  std::vector<SocketAddress> addresses;
  Error err;  // the lookup failed
};

// The addresses of the endpoint's name, IPv4 first (see preferIPv4).
DatagramEndpoint resolveDatagramEndpoint(const HostPort& endpoint);
// The same, given up at `deadline`: a resolver that does not answer holds
// the run no longer ("... lookup HOST: no answer within the run's
// limit"). The lookup is then left behind, and ends with the process.
DatagramEndpoint resolveDatagramEndpointBy(const HostPort& endpoint, Deadline deadline);

template <typename T>
class Apart;

// The same started now and taken later, so that the lookup runs while the
// run does other work; bounded when it is taken. An address needs no
// lookup: it is read at once.
class DatagramLookup {
 public:
  explicit DatagramLookup(const HostPort& endpoint);
  ~DatagramLookup();
  DatagramLookup(const DatagramLookup&) = delete;
  DatagramLookup& operator=(const DatagramLookup&) = delete;
  // The answer, waited for until `deadline` at most.
  DatagramEndpoint result(Deadline deadline);

 private:
  HostPort endpoint_;
  std::unique_ptr<Apart<DatagramEndpoint>> lookup_;  // none for an address
};
// A name with both IPv4 and IPv6 addresses gets the record at its first
// IPv4 address: UDP cannot tell which address has a daemon listening, and
// a dual-stack name whose daemon listens on IPv4 only is the common case
// (Debian's own /etc/hosts gives "localhost" ::1 as well, and resolvers put
// IPv6 first). A daemon reachable only over IPv6 is named by an IPv6-only
// name or by [address]:port.
void preferIPv4(std::vector<SocketAddress>& addresses, int ipv4Family);

// For the platforms' lookups: the addresses of a getaddrinfo-style list
// (addrinfo, ADDRINFOW: the same fields), IPv4 first; and the text of a
// failed lookup.
template <typename AddrInfo>
std::vector<SocketAddress> addressesOf(const AddrInfo* list, int ipv4Family) {
  std::vector<SocketAddress> addresses;
  for (const AddrInfo* ai = list; ai; ai = ai->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(ai->ai_addr);
    addresses.push_back({ai->ai_family, ai->ai_socktype, ai->ai_protocol, {bytes, bytes + ai->ai_addrlen}});
  }
  preferIPv4(addresses, ipv4Family);
  return addresses;
}
Error lookupFailed(const std::string& where, const std::string& host, const std::string& why);

class DatagramSocket;

// One log daemon's endpoint for the whole run: its addresses looked up
// once, and one socket connected to the first that takes it, kept for
// every record. The log host's refusal of a datagram (an ICMP answer: no
// daemon on the port, host or network unreachable) reaches only a socket
// that is still open, and is reported by a later call on it.
class DatagramChannel {
 public:
  explicit DatagramChannel(DatagramEndpoint endpoint);
  ~DatagramChannel();
  DatagramChannel(const DatagramChannel&) = delete;
  DatagramChannel& operator=(const DatagramChannel&) = delete;

  struct Sent {
    Error err;  // the datagram did not go out
    // err is a refusal of an earlier datagram, which this send reported
    // instead of sending: the datagram may be sent again.
    bool earlierRefused = false;
  };
  // Sends one datagram, opening the socket first if it is not open (each
  // address in turn).
  Sent send(std::string_view payload);
  // A refusal of an earlier datagram reported on the socket, waited for
  // until `until` at most (taken at once when that has passed).
  Error refusal(Deadline until);

 private:
  Error open();

  DatagramEndpoint endpoint_;
  std::unique_ptr<DatagramSocket> socket_;
};

}  // namespace pub
