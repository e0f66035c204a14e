#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "public/fd_posix.h"
#include "public/udp.h"

namespace pub {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

DatagramEndpoint resolveDatagramEndpoint(const HostPort& endpoint) {
  DatagramEndpoint resolved;
  resolved.where = endpoint.host + ":" + endpoint.port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(endpoint.host.empty() ? nullptr : endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found);
  if (rc != 0) {
    resolved.err = Error("dial udp " + resolved.where + ": lookup " + endpoint.host + ": " +
                         (rc == EAI_SYSTEM ? osErrorText(errno) : gai_strerror(rc)));
    return resolved;
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(ai->ai_addr);
    resolved.addresses.push_back({ai->ai_family, ai->ai_socktype, ai->ai_protocol, {bytes, bytes + ai->ai_addrlen}});
  }
  return resolved;
}

Error sendDatagramTo(const DatagramEndpoint& endpoint, std::string_view payload) {
  const std::string& where = endpoint.where;
  if (endpoint.err) return endpoint.err;
  Error last("dial udp " + where + ": no address");
  for (const SocketAddress& address : endpoint.addresses) {
    UniqueFd socket(::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol));
    if (socket.get() < 0) {
      last = Error("dial udp " + where + ": socket: " + osErrorText(errno));
      continue;
    }
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(address.bytes.data()),
                  static_cast<socklen_t>(address.bytes.size())) != 0) {
      last = Error("dial udp " + where + ": connect: " + osErrorText(errno));
      continue;
    }
    ssize_t sent = ::send(socket.get(), payload.data(), payload.size(), MSG_NOSIGNAL);
    if (sent < 0) return Error("write udp " + where + ": " + osErrorText(errno));
    if (static_cast<size_t>(sent) != payload.size()) return Error("write udp " + where + ": short write");
    return {};
  }
  return last;
}

}  // namespace pub
