/*
 * The Windows half of sending datagrams: the lookup with GetAddrInfoW and a socket held for the
 * life of its DatagramSocket. Winsock is started by the lookup and not by the socket class, so
 * resolveDatagramEndpoint has to run before the first DatagramSocket is made.
 */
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
