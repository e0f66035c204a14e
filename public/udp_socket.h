#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The platform half of sending a datagram: one socket, opened for one
// address and closed on every path. The send loop and its texts are shared
// in udp.cpp. Each call gives 0 or the system's error code.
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

 private:
  std::intptr_t handle_;  // a descriptor or a Winsock SOCKET
  int openError_ = 0;
};

}  // namespace pub
