#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "public/env.h"
#include "public/fd_posix.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace testing_support {

UdpReceiver::UdpReceiver(bool ipv6) : ipv6_(ipv6) {
  sockaddr_storage storage{};
  socklen_t len = 0;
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
  fd_ = pub::socketCloseOnExec(storage.ss_family, SOCK_DGRAM, 0);
  if (fd_ < 0 || ::bind(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&storage), len) != 0) {
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = -1;
    if (!ipv6) throw std::runtime_error("cannot bind a UDP receiver");
    return;
  }
  ::getsockname(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&storage), &len);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  int size = 4 << 20;
  ::setsockopt(static_cast<int>(fd_), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

UdpReceiver::~UdpReceiver() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

// Each datagram restarts the wait, so this returns after one full `quiet` without traffic, or on a
// socket error.
std::vector<std::string> UdpReceiver::drain(std::chrono::milliseconds quiet) {
  std::vector<std::string> datagrams;
  for (;;) {
    pollfd p{static_cast<int>(fd_), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return datagrams;
    // Larger than any UDP payload, so no datagram is cut.
    std::string buffer(65536, '\0');
    ssize_t n = ::recv(static_cast<int>(fd_), buffer.data(), buffer.size(), 0);
    if (n < 0) return datagrams;
    buffer.resize(static_cast<size_t>(n));
    datagrams.push_back(buffer);
  }
}

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void writeScript(const std::filesystem::path& path, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the mode is set.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // args points into these strings, so they must stay unchanged until the spawn; argv needs at
  // least the program name.
  std::vector<std::string> copy = argv;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  process_ = pid;
}

BackgroundProcess::~BackgroundProcess() {
  // kill() with -1 would signal every process it may reach. waitpid() then blocks until the child
  // has ended, leaving no zombie.
  if (process_ > 0) {
    ::kill(static_cast<pid_t>(process_), SIGTERM);
    int status = 0;
    ::waitpid(static_cast<pid_t>(process_), &status, 0);
  }
}

}  // namespace testing_support
