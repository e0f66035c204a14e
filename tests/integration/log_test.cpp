#include "public/log.h"

#include <gtest/gtest.h>

#include "public/env.h"
#include "public/json.h"
#include "public/user.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

// Records through real sockets on loopback.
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
  int line = __LINE__ + 1;
  pub::LOG("info", "CMD", "arp 192.168.0.15 <x>");
  pub::LOG("error", "", pub::Error("exit status 1"));
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 2u);
  testing_support::Json first = testing_support::Json::parse(datagrams[0]);
  std::vector<std::string> keys;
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

TEST_F(LogDelivery, AnOverLongMessageIsCutSoThatTheRecordFits) {
  struct Case {
    const char* what;
    std::string message;
    std::string unit;  // what the message repeats
  };
  const Case cases[] = {
      {"70,000 ASCII bytes", std::string(70000, 'a'), "a"},
      {"Chinese, three bytes a character",
       [] {
         std::string text;
         for (int i = 0; i < 5000; ++i) text += "宁";
         return text;
       }(),
       "宁"},
      // Each '<' takes six bytes on the wire.
      {"characters sent escaped", std::string(9000, '<'), "<"},
      {"just over the bound", std::string(7900, 'b'), "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pub::LOG("error", "GetMacaddressFromIP", c.message);
    std::vector<std::string> datagrams = receiver.drain();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_LE(datagrams[0].size(), pub::MaxRecordBytes);
    EXPECT_GT(datagrams[0].size(), pub::MaxRecordBytes - 8);  // nothing cut that would have fitted
    std::string message = testing_support::Json::parse(datagrams[0])["Message"];
    size_t mark = message.rfind("…(");
    ASSERT_NE(mark, std::string::npos);
    std::string kept = message.substr(0, mark);
    EXPECT_EQ(kept.size() % c.unit.size(), 0u);
    EXPECT_EQ(c.message.compare(0, kept.size(), kept), 0);
    EXPECT_EQ(message.substr(mark), "…(" + std::to_string(c.message.size() - kept.size()) + " bytes cut)");
  }
  // A message that fits is never touched.
  pub::LOG("info", "CMD", std::string(7000, 'c'));
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["Message"], std::string(7000, 'c'));
}

TEST_F(LogDelivery, OtherFieldsAreNeverCut) {
  // A host name that alone passes the bound: the record goes out whole while
  // a datagram can carry it, and is lost (and alerted) when none can.
  pub::User_computername = std::string(9000, 'h');
  pub::LOG("info", "CMD", std::string(9000, 'm'));
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["Message"], std::string(9000, 'm'));
  pub::User_computername = std::string(70000, 'h');
  pub::LOG("info", "CMD", "x");
  EXPECT_TRUE(receiver.drain().empty());
}

TEST_F(LogDelivery, HostFollowsTheComputerNameAtTheTimeOfTheRecord) {
  pub::User_computername = "";
  pub::LOG("info", "CMD", "first");
  pub::User_computername = "192.168.0.15";
  pub::LOG("info", "CMD", "second");
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 2u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["_Host"], "");
  EXPECT_EQ(testing_support::Json::parse(datagrams[1])["_Host"], "192.168.0.15");
}

TEST_F(LogDelivery, DebugRecordsNeedTheDebugLevel) {
  pub::LOG("debug", "x", "dropped");
  EXPECT_TRUE(receiver.drain().empty());
  pub::Loglevel = "debug";
  pub::LOG("debug", "x", "kept");
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["Message"], "kept");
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
  pub::ServerLogDaemon = "localhost:" + std::to_string(receiver.port());
  pub::LOG("info", "CMD", "by name");
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(testing_support::Json::parse(datagrams[0])["Message"], "by name");
}

struct RouteCase {
  const char* what;
  int osType;
  const char* computername;
  const char* logonserver;
  bool console;
};

TEST_F(LogDelivery, RoutesToTheConsoleOnlyOnAWindowsDomainServer) {
  const RouteCase cases[] = {
      {"Windows controller, domain logon", pub::OS_Type_Windows, "NBDC0001", "\\\\NBDC0001", true},
      {"Windows controller, logon by a peer", pub::OS_Type_Windows, "NBDC0001", "\\\\NBDC0002", true},
      {"Windows workstation", pub::OS_Type_Windows, "NBPC0042", "\\\\NBDC0001", false},
      {"Windows controller, foreign logon", pub::OS_Type_Windows, "NBDC0001", "\\\\OTHERDC1", false},
      {"Windows, no logon server", pub::OS_Type_Windows, "NBPC0042", "", false},
      {"Linux with a controller's names", pub::OS_Type_Linux, "NBDC0001", "\\\\NBDC0001", false},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.what);
    pub::OS_Type = c.osType;
    pub::User_computername = c.computername;
    pub::User_logonserver = c.logonserver;
    testing::internal::CaptureStdout();
    pub::LOG("warn", "CMD", "routed");
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> datagrams = receiver.drain();
    if (c.console) {
      EXPECT_TRUE(datagrams.empty());
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), '\n');
      EXPECT_EQ(testing_support::Json::parse(out.substr(0, out.size() - 1))["Message"], "routed");
      EXPECT_EQ(out.find('\x1b'), std::string::npos);
    } else {
      EXPECT_EQ(out, "");
      ASSERT_EQ(datagrams.size(), 1u);
    }
  }
}

}  // namespace
