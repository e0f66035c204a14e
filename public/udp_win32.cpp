#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "public/udp.h"

namespace pub {

namespace {

bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

}  // namespace

Error sendDatagram(const HostPort& endpoint, std::string_view payload) {
  std::string where = endpoint.host + ":" + endpoint.port;
  if (!winsockReady()) return Error("dial udp " + where + ": Winsock could not be started");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int rc =
      getaddrinfo(endpoint.host.empty() ? "localhost" : endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found);
  if (rc != 0) return Error("dial udp " + where + ": lookup " + endpoint.host + ": " + osErrorText(rc));
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  Error last("dial udp " + where + ": no address");
  for (addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
    Socket socket(::socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol));
    if (socket.get() == INVALID_SOCKET) {
      last = Error("dial udp " + where + ": socket: " + osErrorText(WSAGetLastError()));
      continue;
    }
    if (::connect(socket.get(), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
      last = Error("dial udp " + where + ": connect: " + osErrorText(WSAGetLastError()));
      continue;
    }
    int sent = ::send(socket.get(), payload.data(), static_cast<int>(payload.size()), 0);
    if (sent == SOCKET_ERROR) return Error("write udp " + where + ": " + osErrorText(WSAGetLastError()));
    if (static_cast<size_t>(sent) != payload.size()) return Error("write udp " + where + ": short write");
    return {};
  }
  return last;
}

}  // namespace pub
