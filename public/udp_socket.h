#pragma once

#include <cstdint>
#include <string_view>

#include "public/udp.h"

// The platform half of sending a datagram: one socket, opened for one
// address and closed on every path. The send loop and its texts are shared
// in udp.cpp. Each call gives 0 or the system's error code.
namespace pub {

class DatagramSocket {
 public:
  explicit DatagramSocket(const SocketAddress& address);
  ~DatagramSocket();
  DatagramSocket(const DatagramSocket&) = delete;
  DatagramSocket& operator=(const DatagramSocket&) = delete;

  int openError() const { return openError_; }
  int connect(const SocketAddress& address);
  // The bytes sent, or -1 with the error code in `error`.
  long long send(std::string_view payload, int& error);

 private:
  std::intptr_t handle_;  // a descriptor or a Winsock SOCKET
  int openError_ = 0;
};

}  // namespace pub
