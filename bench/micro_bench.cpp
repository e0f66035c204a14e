// Micro-benchmarks of the hot pieces; instruments, never tests.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "collector/flags.h"
#include "public/env.h"
#include "public/json.h"
#include "public/log.h"
#include "public/process.h"
#include "public/run.h"
#include "public/user.h"
#include "public/win.h"

namespace {

const pub::logs kRecord{"2026-12-20 14:03:09 Sunday",
                        "information.cpp:42:hardwareAddressFromArp",
                        "2.2.2",
                        "NBPC0042",
                        "info",
                        "CMD",
                        "arp 192.168.0.15 | awk '{print $4}'"};

void BM_EncodeRecord(benchmark::State& state) {
  // The string outlives the iterations, so building and destroying it is not part of the measured
  // time.
  std::string wire;
  for (auto _ : state) {
    pub::encodeRecord(kRecord, wire);
    benchmark::DoNotOptimize(wire);
  }
}
BENCHMARK(BM_EncodeRecord);

// A receiver on loopback that reads and discards, so that the socket buffer
// never fills.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed port makes bind pick a free one, which getsockname then reads back for port().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // 100000 microseconds is a tenth of a second: recv gives up that often, so the reader sees
    // stop_ even when no datagram comes. Without the limit, join in the destructor could wait
    // forever.
    timeval wait{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    reader_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        // A timed-out recv returns -1 and is not counted.
        if (::recv(fd_, buffer, sizeof buffer, 0) > 0) ++received_;
      }
    });
  }
  ~Sink() {
    // The order matters: the reader must have ended before its descriptor is closed.
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  long received() const { return received_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long> received_{0};
  std::thread reader_;
};

void BM_LogOneRecordToUdp(benchmark::State& state) {
  Sink sink;
  pub::OS_Type = pub::OS_Type_Linux;
  pub::User_computername = "NBPC0042";
  pub::ServerLogDaemon = "127.0.0.1:" + std::to_string(sink.port());
  pub::WxworkApiBase = "https://127.0.0.1:1";  // an alert would fail at once, never leave the machine
  pub::Settings settings = pub::builtInSettings();
  // Both endpoints name the sink, so it does not matter which of them is chosen.
  settings.logDaemon = settings.offDomainLogDaemon = pub::ServerLogDaemon;
  settings.wxworkApiBase = pub::WxworkApiBase;
  pub::Run run(settings);  // the record sink
  for (auto _ : state) pub::LOG("info", "CMD", "arp 192.168.0.15 | awk '{print $4}'");
  // These 200 ms lie outside the measured loop and let the reader take in datagrams still queued
  // before the count is read.
  usleep(200000);
  state.counters["received"] = static_cast<double>(sink.received());
}
BENCHMARK(BM_LogOneRecordToUdp);

void BM_SplitCommandLine(benchmark::State& state) {
  const std::string line =
      "powershell -command (Get-NetAdapter -InterfaceIndex (Get-NetIPAddress -IPAddress 192.168.0.15).InterfaceIndex "
      ").MacAddress";
  for (auto _ : state) benchmark::DoNotOptimize(pub::splitCommandLine(line));
}
BENCHMARK(BM_SplitCommandLine);

void BM_ParseOptions(benchmark::State& state) {
  // Five arguments make three options: two take the following argument as their value, and --dept
  // carries its own after the equals sign.
  const std::vector<std::string> args = {"-region", "宁波", "--dept=技术部门", "-name", "张三"};
  for (auto _ : state) {
    // Targets and flag list are rebuilt in each iteration, so their cost is measured along with
    // the parsing.
    std::string region, dept, name;
    std::vector<collector::StringFlag> flags = {{"region", "r", &region}, {"dept", "d", &dept}, {"name", "n", &name}};
    benchmark::DoNotOptimize(collector::parseFlags(flags, args));
  }
}
BENCHMARK(BM_ParseOptions);

}  // namespace

// The child guard's whole cost in a run: started, told of a child, and
// ended on the way out (on Linux its own program, beside this benchmark,
// started by a process that shares this one's memory until it execs).
void BM_ChildGuardStartAndEnd(benchmark::State& state) {
  for (auto _ : state) {
    pub::ChildGuard guard;
    guard.watch(0);
  }
}
BENCHMARK(BM_ChildGuardStartAndEnd)->UseRealTime();

// One child with the guard and one without: what the guard adds to a start.
void BM_RunTrueWithGuard(benchmark::State& state) {
  pub::ChildGuard guard;
  pub::ChildLimit limit{60, pub::NoDeadline, 0, state.range(0) ? &guard : nullptr};
  for (auto _ : state) benchmark::DoNotOptimize(pub::runProgram("/bin/true", {}, pub::Capture::Combined, limit));
}
BENCHMARK(BM_RunTrueWithGuard)->Arg(0)->Arg(1)->UseRealTime();

BENCHMARK_MAIN();
