#pragma once

#include <string>
#include <string_view>
#include <vector>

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

DatagramEndpoint resolveDatagramEndpoint(const HostPort& endpoint);
// Opens a UDP socket, connects, sends one datagram and closes the socket on
// every path, trying each address in turn.
Error sendDatagramTo(const DatagramEndpoint& endpoint, std::string_view payload);

}  // namespace pub
