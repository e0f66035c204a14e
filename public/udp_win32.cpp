#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "public/udp.h"
#include "public/udp_socket.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

bool winsockReady() {
  // A static local is initialised once, even with several threads calling, so WSAStartup runs once
  // and a failure is remembered as well. Winsock then stays started until the process ends.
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
  // The error code is the return value itself, not WSAGetLastError's.
  int rc = GetAddrInfoW(host.c_str(), widen(endpoint.port).c_str(), &hints, &found);
  if (rc != 0) {
    resolved.err = lookupFailed(resolved.where, endpoint.host, osErrorText(rc));
    return resolved;
  }
  // The addresses are copied out before the guard frees the list.
  std::unique_ptr<ADDRINFOW, AddrInfoFree> list(found);
  resolved.addresses = addressesOf(list.get(), AF_INET);
  return resolved;
}

DatagramSocket::DatagramSocket(int family, int socktype, int protocol)
    : handle_(static_cast<std::intptr_t>(::socket(family, socktype, protocol))) {
  // SOCKET is unsigned, so failure is told by INVALID_SOCKET and not by a negative value; the
  // handle is cast back for each comparison.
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
// arrive is dropped. The wait looks again every few milliseconds rather
// than in select, which does not wake for such an error under wine.
int DatagramSocket::pendingError(long waitMs) {
  SOCKET s = static_cast<SOCKET>(handle_);
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return 0;
  ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(waitMs > 0 ? waitMs : 0);
  for (;;) {
    int code = 0;
    char byte = 0;
    for (int stray = 0; stray < 64 && code == 0; ++stray) {
      if (recv(s, &byte, 1, 0) != SOCKET_ERROR) continue;
      code = WSAGetLastError();
      // A stray datagram longer than the byte read.
      if (code == WSAEMSGSIZE) code = 0;
    }
    if (code != WSAEWOULDBLOCK) return code;
    if (GetTickCount64() >= until) return 0;
    Sleep(5);
  }
}

bool isRefusal(int code) {
  return code == WSAECONNRESET || code == WSAECONNREFUSED || code == WSAEHOSTUNREACH || code == WSAENETUNREACH ||
         code == WSAENETRESET;
}

// Winsock documents WSAECONNRESET on a UDP send as the answer to an
// earlier send; wine's send reports none (the receive does).
bool isEarlierRefusal(int code) { return code == WSAECONNRESET || code == WSAECONNREFUSED; }

long long DatagramSocket::send(std::string_view payload, int& error) {
  int sent = ::send(static_cast<SOCKET>(handle_), payload.data(), static_cast<int>(payload.size()), 0);
  // `error` is written only on failure; the caller looks at it only when the result is negative.
  if (sent == SOCKET_ERROR) {
    error = WSAGetLastError();
    return -1;
  }
  return sent;
}

}  // namespace pub
