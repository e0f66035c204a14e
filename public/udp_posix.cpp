/*
 * The POSIX half of sending datagrams: the lookup with getaddrinfo, and a socket whose descriptor
 * lives as long as its DatagramSocket. Failed socket calls give errno, read at once, before
 * another call can change it.
 */
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "public/udp.h"
#include "public/udp_socket.h"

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
  // The port must be a number; no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // A null host, without AI_PASSIVE in the flags, means the loopback address, so ":514" reaches
  // this machine.
  int rc = getaddrinfo(endpoint.host.empty() ? nullptr : endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found);
  // For EAI_SYSTEM the actual reason is in errno; other codes have their own texts.
  if (rc != 0) {
    resolved.err =
        lookupFailed(resolved.where, endpoint.host, rc == EAI_SYSTEM ? osErrorText(errno) : gai_strerror(rc));
    return resolved;
  }
  // Owned only after success. addressesOf copies the address bytes, so the list can be freed on
  // return.
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  resolved.addresses = addressesOf(list.get(), AF_INET);
  return resolved;
}

// SOCK_CLOEXEC keeps the descriptor from programs this process starts.
DatagramSocket::DatagramSocket(int family, int socktype, int protocol)
    : handle_(::socket(family, socktype | SOCK_CLOEXEC, protocol)) {
  if (handle_ < 0) openError_ = errno;
}

DatagramSocket::~DatagramSocket() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

int DatagramSocket::connect(const std::vector<unsigned char>& address) {
  return ::connect(static_cast<int>(handle_), reinterpret_cast<const sockaddr*>(address.data()),
                   static_cast<socklen_t>(address.size())) == 0
             ? 0
             : errno;
}

long long DatagramSocket::send(std::string_view payload, int& error) {
  // MSG_NOSIGNAL: an error comes back as a code, not as a SIGPIPE.
  ssize_t sent = ::send(static_cast<int>(handle_), payload.data(), payload.size(), MSG_NOSIGNAL);
  if (sent < 0) error = errno;
  return sent;
}

}  // namespace pub
