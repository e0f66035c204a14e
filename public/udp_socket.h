#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The platform half of sending datagrams: one socket, opened for one
// address, kept connected for the run and closed on every path. The send
// loop and its texts are shared in udp.cpp. Each call gives 0 or the
// system's error code.
namespace pub {

class DatagramSocket {
 public:
  DatagramSocket(int family, int socktype, int protocol);
  ~DatagramSocket();
  DatagramSocket(const DatagramSocket&) = delete;
  DatagramSocket& operator=(const DatagramSocket&) = delete;

  int openError() const { return openError_; }
  // `address` holds the system's socket address structure.
  int connect(const std::vector<unsigned char>& address);
  // The bytes sent, or -1 with the error code in `error`.
  long long send(std::string_view payload, int& error);
  // An error the system holds for the socket since the last call (the
  // peer's ICMP answer to an earlier datagram), taken at once; 0 for none.
  // Waits at most `waitMs` for one to arrive.
  int pendingError(long waitMs);

 private:
  std::intptr_t handle_;  // a descriptor or a Winsock SOCKET
  int openError_ = 0;
};

// Whether an error code is the peer's refusal of a datagram: its host
// answered that nothing listens on the port, or that it cannot be reached.
bool isRefusal(int code);
// Whether a send's error is a refusal of an earlier datagram, reported by
// this send instead of this datagram's own failure: the datagram itself
// was not sent.
bool isEarlierRefusal(int code);

}  // namespace pub
