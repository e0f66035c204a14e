#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "public/cmdline_quote.h"
#include "public/env.h"
#include "public/wide_win32.h"
#include "tests/support/test_support.h"

namespace testing_support {

UdpReceiver::UdpReceiver(bool ipv6) : ipv6_(ipv6) {
  // Winsock is started once per process, by the first receiver; later ones reuse the stored
  // result, so after a failed start they throw as well.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock did not start");
  sockaddr_storage storage{};
  int len = 0;
  if (ipv6) {
    auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
    addr->sin6_family = AF_INET6;
    addr->sin6_addr = in6addr_loopback;
    len = sizeof *addr;
  } else {
    auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *addr;
  }
  SOCKET s = ::socket(storage.ss_family, SOCK_DGRAM, 0);
  // The port in the zeroed storage is 0, so the system picks a free one. If IPv6 cannot be bound
  // the constructor returns without setting fd_ or port_, while a failed IPv4 bind throws.
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&storage), len) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    if (!ipv6) throw std::runtime_error("cannot bind a UDP receiver");
    return;
  }
  fd_ = static_cast<std::intptr_t>(s);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &len);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

UdpReceiver::~UdpReceiver() {
  if (fd_ >= 0) closesocket(static_cast<SOCKET>(fd_));
}

// The quiet time starts afresh after each datagram, so the call returns once nothing has arrived
// for that long. select changes the set it is given, hence the rebuilding on each pass.
std::vector<std::string> UdpReceiver::drain(std::chrono::milliseconds quiet) {
  std::vector<std::string> datagrams;
  SOCKET s = static_cast<SOCKET>(fd_);
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval wait{0, static_cast<long>(quiet.count() * 1000)};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return datagrams;
    std::string buffer(65536, '\0');
    int n = ::recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n < 0) return datagrams;
    buffer.resize(static_cast<size_t>(n));
    datagrams.push_back(buffer);
  }
}

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    std::string old = pub::GetEnv(name);
    // An empty old value counts as unset, so the destructor removes the variable again.
    saved_[name] = old.empty() ? std::nullopt : std::optional<std::string>(old);
    SetEnvironmentVariableW(pub::widen(name).c_str(), value ? pub::widen(*value).c_str() : nullptr);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    SetEnvironmentVariableW(pub::widen(name).c_str(), value ? pub::widen(*value).c_str() : nullptr);
  }
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  std::vector<std::string> rest(argv.begin() + 1, argv.end());
  std::wstring line = pub::widen(pub::joinWindowsCommandLine(argv[0], rest));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info)) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
}

BackgroundProcess::~BackgroundProcess() {
  if (process_ != -1) {
    auto process = reinterpret_cast<HANDLE>(process_);
    TerminateProcess(process, 1);
    // TerminateProcess only requests the end; the wait, of at most 5 s, lets the process be gone
    // before the test goes on.
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
}

}  // namespace testing_support
