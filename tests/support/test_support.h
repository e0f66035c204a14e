#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "public/log.h"

namespace pub {
class Run;
struct Settings;
}  // namespace pub

namespace pub {
// A test's failure shows the error's text: EXPECT_EQ(err, pub::Error()).
inline void PrintTo(const Error& err, std::ostream* out) {
  *out << (err ? "error \"" + err.text() + "\"" : "no error");
}
}  // namespace pub

namespace testing_support {

// The settings a test starts from: the build-time defaults with every
// endpoint on loopback where nothing answers, and no proxy.
pub::Settings testSettings();

// Saves the library's process-wide values and puts them back afterwards;
// meanwhile no built-in endpoint can be reached. Holds the test's run,
// which is the record sink while it lasts: in the unit tests' binary over
// ports that send nothing, in the integration tests' over the real ones.
class ContextGuard {
 public:
  ContextGuard();
  explicit ContextGuard(const pub::Settings& settings);
  ~ContextGuard();
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;

  pub::Run& run() { return *run_; }
  // A new run with these settings: a run's limits are fixed when it is made.
  pub::Run& restart(const pub::Settings& settings);

 private:
  struct Saved;
  struct Ports;
  std::unique_ptr<Saved> saved_;
  std::unique_ptr<Ports> ports_;  // the pure binary's; none: the real transports
  std::unique_ptr<pub::Run> run_;
};

// The record sink while it lasts: keeps every record it is handed.
class RecordingSink : public pub::RecordSink {
 public:
  RecordingSink() : previous_(pub::installRecordSink(this)) {}
  ~RecordingSink() override { pub::installRecordSink(previous_); }
  RecordingSink(const RecordingSink&) = delete;
  RecordingSink& operator=(const RecordingSink&) = delete;

  void send(const std::string& wire, const pub::RecordOrigin& origin) override {
    sent.push_back(wire);
    origins.push_back(origin);
  }
  void show(const std::string& level, const std::string& wire) override { shown.emplace_back(level, wire); }

  std::vector<std::string> sent;                           // for the log daemon
  std::vector<pub::RecordOrigin> origins;                  // of each record sent
  std::vector<std::pair<std::string, std::string>> shown;  // level and record, for the console

 private:
  pub::RecordSink* previous_;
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
