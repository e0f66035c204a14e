#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "collector/settings.h"
#include "public/env.h"
#include "public/user.h"

namespace testing_support {

// Saves the process context and settings, and puts them back afterwards.
class ContextGuard {
 public:
  ContextGuard();
  ~ContextGuard();

 private:
  int osType_;
  std::string computername_, logonserver_, loglevel_, daemon_, corpid_, secret_, admin_, apiBase_;
  pub::Settings settings_;
  collector::ToolSettings toolSettings_;
};

// A UDP socket bound to 127.0.0.1 on a free port.
class UdpReceiver {
 public:
  explicit UdpReceiver(bool ipv6 = false);
  ~UdpReceiver();
  bool ok() const { return fd_ >= 0; }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return (ipv6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }
  // Every datagram that arrives until none has come for `quiet`.
  std::vector<std::string> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

 private:
  std::intptr_t fd_ = -1;  // a socket descriptor or a Winsock SOCKET
  int port_ = 0;
  bool ipv6_ = false;
};

// A fresh directory, removed with its contents afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets environment variables for the scope (unset with std::nullopt).
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values);
  ~ScopedEnv();

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes an executable shell script.
void writeScript(const std::filesystem::path& path, const std::string& body);
std::string readFile(const std::filesystem::path& path);

// A program run in the background until the object goes away.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

 private:
  std::intptr_t process_ = -1;  // a pid, or a process HANDLE on Windows
};

}  // namespace testing_support
