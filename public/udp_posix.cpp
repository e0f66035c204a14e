#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "public/deadline.h"
#include "public/fd_posix.h"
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

DatagramSocket::DatagramSocket(int family, int socktype, int protocol)
    : handle_(socketCloseOnExec(family, socktype, protocol)) {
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

int DatagramSocket::pendingError(long waitMs) {
  int fd = static_cast<int>(handle_);
  // An ICMP answer wakes the socket with POLLERR; nothing else is asked.
  pollfd watched{fd, 0, 0};
  Deadline until = Clock::now() + std::chrono::milliseconds(waitMs);
  for (long left = waitMs; left > 0;) {
    if (::poll(&watched, 1, static_cast<int>(left)) >= 0 || errno != EINTR) break;
    left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
  }
  int code = 0;
  socklen_t size = sizeof code;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0) return 0;
  return code;
}

bool isRefusal(int code) { return code == ECONNREFUSED || code == EHOSTUNREACH || code == ENETUNREACH; }

// A UDP send never makes ECONNREFUSED of its own: it is the pending answer
// to an earlier datagram, which the send takes instead of sending.
bool isEarlierRefusal(int code) { return code == ECONNREFUSED; }

}  // namespace pub
