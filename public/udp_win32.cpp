#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "public/udp.h"
#include "public/udp_socket.h"
#include "public/wide_win32.h"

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
  void operator()(ADDRINFOW* list) const { FreeAddrInfoW(list); }
};

}  // namespace

DatagramEndpoint resolveDatagramEndpoint(const HostPort& endpoint) {
  DatagramEndpoint resolved;
  resolved.where = endpoint.host + ":" + endpoint.port;
  if (!winsockReady()) {
    resolved.err = Error("dial udp " + resolved.where + ": Winsock could not be started");
    return resolved;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  ADDRINFOW* found = nullptr;
  // The UTF-16 call: the ANSI one reads the name in the ANSI code page, so
  // a non-ASCII name given as UTF-8 would never resolve.
  std::wstring host = widen(endpoint.host.empty() ? "localhost" : endpoint.host);
  int rc = GetAddrInfoW(host.c_str(), widen(endpoint.port).c_str(), &hints, &found);
  if (rc != 0) {
    resolved.err = lookupFailed(resolved.where, endpoint.host, osErrorText(rc));
    return resolved;
  }
  std::unique_ptr<ADDRINFOW, AddrInfoFree> list(found);
  resolved.addresses = addressesOf(list.get(), AF_INET);
  return resolved;
}

DatagramSocket::DatagramSocket(int family, int socktype, int protocol)
    : handle_(static_cast<std::intptr_t>(::socket(family, socktype, protocol))) {
  if (static_cast<SOCKET>(handle_) == INVALID_SOCKET) openError_ = WSAGetLastError();
}

DatagramSocket::~DatagramSocket() {
  if (static_cast<SOCKET>(handle_) != INVALID_SOCKET) closesocket(static_cast<SOCKET>(handle_));
}

int DatagramSocket::connect(const std::vector<unsigned char>& address) {
  return ::connect(static_cast<SOCKET>(handle_), reinterpret_cast<const sockaddr*>(address.data()),
                   static_cast<int>(address.size())) == 0
             ? 0
             : WSAGetLastError();
}

// Winsock reports a peer's ICMP answer to an earlier datagram only to a
// later receive (WSAECONNRESET), so the socket is made non-blocking and
// read: the log daemon sends nothing back, and any datagram that does
// arrive is dropped.
int DatagramSocket::pendingError(long waitMs) {
  SOCKET s = static_cast<SOCKET>(handle_);
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return 0;
  if (waitMs > 0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{static_cast<long>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000};
    select(0, &readable, nullptr, nullptr, &wait);
  }
  char byte = 0;
  for (int stray = 0; stray < 64; ++stray) {
    if (recv(s, &byte, 1, 0) != SOCKET_ERROR) continue;
    int code = WSAGetLastError();
    // A stray datagram longer than the byte read.
    if (code == WSAEMSGSIZE) continue;
    return code == WSAEWOULDBLOCK ? 0 : code;
  }
  return 0;
}

bool isRefusal(int code) {
  return code == WSAECONNRESET || code == WSAECONNREFUSED || code == WSAEHOSTUNREACH || code == WSAENETUNREACH ||
         code == WSAENETRESET;
}

// Winsock's send does not report an earlier datagram's refusal.
bool isEarlierRefusal(int code) { return code == WSAECONNRESET || code == WSAECONNREFUSED; }

long long DatagramSocket::send(std::string_view payload, int& error) {
  int sent = ::send(static_cast<SOCKET>(handle_), payload.data(), static_cast<int>(payload.size()), 0);
  if (sent == SOCKET_ERROR) {
    error = WSAGetLastError();
    return -1;
  }
  return sent;
}

}  // namespace pub
