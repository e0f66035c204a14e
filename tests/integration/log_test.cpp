#include "public/log.h"

#include <gtest/gtest.h>

#include <thread>

#include "public/env.h"
#include "public/run.h"
#include "public/udp.h"
#include "public/user.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

// Records through real sockets on loopback (how records are made, cut and
// routed is in the unit tests).
namespace {

using testing_support::ContextGuard;
using testing_support::UdpReceiver;

class LogDelivery : public testing::Test {
 protected:
  void SetUp() override {
    pub::OS_Type = pub::OS_Type_Linux;
    pub::User_computername = "NBPC0042";
    pub::ServerLogDaemon = receiver.endpoint();
  }
  ContextGuard guard;
  UdpReceiver receiver;
};

TEST_F(LogDelivery, OneDatagramPerRecordWithTheCallSite) {
  // This must stay directly above the first LOG call: the line number expected in _Hook is worked
  // out from here.
  int line = __LINE__ + 1;
  pub::LOG("info", "CMD", "arp 192.168.0.15 <x>");
  pub::LOG("error", "", pub::Error("exit status 1"));
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 2u);
  testing_support::Json first = testing_support::Json::parse(datagrams[0]);
  std::vector<std::string> keys;
  // Collecting the names as the parser yields them lets one comparison check both the set of
  // fields and their order.
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"_Time", "_Hook", "_Version", "_Host", "Level", "MsgType", "Message"}));
  EXPECT_EQ(first["_Hook"], "log_test.cpp:" + std::to_string(line) + ":TestBody");
  EXPECT_EQ(first["_Version"], "2.2.2");
  EXPECT_EQ(first["_Host"], "NBPC0042");
  EXPECT_EQ(first["Level"], "info");
  EXPECT_EQ(first["MsgType"], "CMD");
  EXPECT_EQ(first["Message"], "arp 192.168.0.15 <x>");
  EXPECT_NE(datagrams[0].find(R"("Message":"arp 192.168.0.15 \u003cx\u003e"})"), std::string::npos);
  EXPECT_NE(datagrams[0].back(), '\n');
  testing_support::Json second = testing_support::Json::parse(datagrams[1]);
  EXPECT_EQ(second["Level"], "error");
  EXPECT_EQ(second["MsgType"], "");
  EXPECT_EQ(second["Message"], "exit status 1");
}

TEST_F(LogDelivery, OtherFieldsAreNeverCut) {
  // A host name that alone passes the bound: the record goes out whole while
  // a datagram can carry it, and is lost (and alerted) when none can.
  pub::User_computername = std::string(9000, 'h');
  // Host name and message make a record of a little over 18000 bytes, which one loopback datagram
  // can still carry.
  pub::LOG("info", "CMD", std::string(9000, 'm'));
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["Message"], std::string(9000, 'm'));
  // An IPv4 UDP datagram holds at most 65507 bytes of payload, so a 70000-byte host name cannot
  // fit whatever the message is.
  pub::User_computername = std::string(70000, 'h');
  pub::LOG("info", "CMD", "x");
  EXPECT_TRUE(receiver.drain().empty());
}

TEST_F(LogDelivery, BracketedIPv6Endpoint) {
  UdpReceiver v6(true);
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  pub::ServerLogDaemon = v6.endpoint();
  pub::LOG("info", "CMD", "v6");
  std::vector<std::string> datagrams = v6.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["Message"], "v6");
}

TEST_F(LogDelivery, HostNameEndpoint) {
  // The port is the fixture receiver's own, so the record arrives only if the name resolves to the
  // loopback address it listens on.
  pub::ServerLogDaemon = "localhost:" + std::to_string(receiver.port());
  pub::LOG("info", "CMD", "by name");
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["Message"], "by name");
}

// A UDP port on loopback where nothing listens: the kernel answers each
// datagram with ICMP port unreachable, as a log host whose daemon stopped.
int closedUdpPort() {
  UdpReceiver taken;
  return taken.port();
}

pub::DatagramEndpoint loopback(int port) {
  pub::HostPort where{"127.0.0.1", std::to_string(port)};
  return pub::resolveDatagramEndpoint(where);
}

// The kernel answers at most so many datagrams a second with ICMP, for
// every test running at once (Linux: icmp_msgs_per_sec, a burst of 50),
// so a test that needs an answer tries again a few times.
constexpr int Attempts = 5;

// Linux reports the host's answer on the socket at once; wine passes it on
// only after a later send (real Windows reports it to a later receive, or
// a later send: unverified here).
TEST(DatagramChannel, ARefusedDatagramIsReportedLater) {
  pub::DatagramChannel channel(loopback(closedUdpPort()));
  pub::Error refused;
  for (int attempt = 0; attempt < Attempts && !refused; ++attempt) {
    ASSERT_EQ(channel.send("first").err, pub::Error());
#ifdef _WIN32
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(channel.send("second").err, pub::Error());
#endif
    refused = channel.refusal(pub::Clock::now() + std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(refused);
  EXPECT_NE(refused.text().find("write udp 127.0.0.1:"), std::string::npos) << refused.text();
  // Taken once: nothing more is pending.
  EXPECT_FALSE(channel.refusal(pub::Clock::now()));
}

TEST(DatagramChannel, ASendCanReportAnEarlierRefusalInsteadOfSending) {
  pub::DatagramChannel channel(loopback(closedUdpPort()));
  bool reported = false;
  for (int attempt = 0; attempt < Attempts && !reported; ++attempt) {
    ASSERT_EQ(channel.send("first").err, pub::Error());
    // The answer arrives within microseconds on loopback.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pub::DatagramChannel::Sent second = channel.send("second");
#ifdef _WIN32
    // Wine's send says nothing of it; a look for a refusal finds it.
    EXPECT_EQ(second.err, pub::Error());
    reported = static_cast<bool>(channel.refusal(pub::Clock::now()));
#else
    reported = second.earlierRefused;
    if (reported) {
      EXPECT_TRUE(second.err);
      EXPECT_EQ(channel.send("second, again").err, pub::Error());
    }
#endif
    channel.refusal(pub::Clock::now() + std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(reported);
}

TEST(DatagramChannel, ADaemonThatListensRefusesNothingAndGetsEveryDatagram) {
  UdpReceiver receiver;
  pub::DatagramChannel channel(loopback(receiver.port()));
  for (const char* record : {"one", "two", "three"}) EXPECT_EQ(channel.send(record).err, pub::Error());
  EXPECT_FALSE(channel.refusal(pub::Clock::now() + std::chrono::milliseconds(100)));
  EXPECT_EQ(receiver.drain(), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(LogDelivery, RecordsTheLogHostRefusesAreNotDeliveredTheRunsLastToo) {
  pub::ServerLogDaemon = "127.0.0.1:" + std::to_string(closedUdpPort());
  pub::Run& run = guard.run();
  // Two records, the second the run's last: both are refused.
  long lost = 0;
  for (int attempt = 0; attempt < Attempts && lost < 2; ++attempt) {
    long before = run.delivery.lost();
    pub::LOG("info", "CMD", "arp -n 192.168.0.15");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pub::LOG("info", "CMD", "arp -n 192.168.0.16");
    run.delivery.settle();
    lost = run.delivery.lost() - before;
  }
#ifdef _WIN32
  // Under wine the last record's answer is passed on only at times (see
  // above).
  EXPECT_GE(lost, 1);
#else
  EXPECT_EQ(lost, 2);
#endif
  // Against a daemon that listens, nothing is lost.
  long lostThen = run.delivery.lost();
  pub::ServerLogDaemon = receiver.endpoint();
  pub::LOG("info", "CMD", "arp -n 192.168.0.17");
  run.delivery.settle();
  EXPECT_EQ(run.delivery.lost(), lostThen);
  EXPECT_EQ(receiver.drain().size(), 1u);
}

}  // namespace
