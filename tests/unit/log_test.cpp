#include "public/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "public/clock.h"
#include "public/console.h"
#include "public/env.h"
#include "public/json.h"
#include "public/user.h"
#include "tests/unit/test_support.h"

namespace {

using testing_support::ContextGuard;
using testing_support::UdpReceiver;

struct RenderCase {
  const char* what;
  std::vector<pub::detail::MessagePiece> pieces;
  std::string message;
};

TEST(LogMessage, PutsABlankOnlyBetweenTwoNonStrings) {
  const RenderCase cases[] = {
      {"one string", {pub::detail::piece("a b")}, "a b"},
      {"two strings", {pub::detail::piece("a"), pub::detail::piece("b")}, "ab"},
      {"two numbers", {pub::detail::piece(1), pub::detail::piece(2)}, "1 2"},
      {"string then number", {pub::detail::piece("n="), pub::detail::piece(5)}, "n=5"},
      {"number then string", {pub::detail::piece(5), pub::detail::piece("x")}, "5x"},
      {"two errors", {pub::detail::piece(pub::Error("e1")), pub::detail::piece(pub::Error("e2"))}, "e1 e2"},
      {"error then string", {pub::detail::piece(pub::Error("e1")), pub::detail::piece("s")}, "e1s"},
      {"nothing", {}, ""},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pub::detail::renderMessage(c.pieces), c.message);
  }
}

TEST(LogHook, ShortFunctionNamesDropQualifiersAndSignatures) {
  const std::pair<const char*, const char*> cases[] = {
      {"void collector::information::GetIP()", "GetIP"},
      {"pub::CommandParts pub::execcmd_base(const std::string&)", "execcmd_base"},
      {"std::vector<std::__cxx11::basic_string<char> > collector::information::getIPFromInterface() const",
       "getIPFromInterface"},
      {"int main(int, char**)", "main"},
      {"collector::information::GetIP()::<lambda()>", "GetIP"},
      {"void ns::Holder<int>::run(T) [with T = int]", "run"},
      {"void ns::S::operator()(int)", "operator()"},
      {"", "???"},
  };
  for (const auto& [signature, name] : cases) {
    SCOPED_TRACE(signature);
    EXPECT_EQ(pub::shortFunctionName(signature), name);
  }
  EXPECT_EQ(pub::baseName("/src/public/win.cpp"), "win.cpp");
  EXPECT_EQ(pub::baseName("C:\\src\\public\\win.cpp"), "win.cpp");
  EXPECT_EQ(pub::baseName("win.cpp"), "win.cpp");
}

TEST(LogTime, LocalTimeWithEnglishWeekday) {
  std::string text = pub::formatLocalTime(std::time(nullptr));
  EXPECT_TRUE(std::regex_match(
      text,
      std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday))")))
      << text;
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 20;
  noon.tm_hour = 14;
  noon.tm_min = 3;
  noon.tm_sec = 9;
  noon.tm_isdst = -1;
  EXPECT_EQ(pub::formatLocalTime(std::mktime(&noon)), "2026-12-20 14:03:09 Sunday");
}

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
  pub::Json first = pub::Json::parse(datagrams[0]);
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
  pub::Json second = pub::Json::parse(datagrams[1]);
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
    std::string message = pub::Json::parse(datagrams[0])["Message"];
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
  EXPECT_EQ(pub::Json::parse(datagrams[0])["Message"], std::string(7000, 'c'));
}

TEST_F(LogDelivery, OtherFieldsAreNeverCut) {
  // A host name that alone passes the bound: the record goes out whole while
  // a datagram can carry it, and is lost (and alerted) when none can.
  pub::User_computername = std::string(9000, 'h');
  pub::LOG("info", "CMD", std::string(9000, 'm'));
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(pub::Json::parse(datagrams[0])["Message"], std::string(9000, 'm'));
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
  EXPECT_EQ(pub::Json::parse(datagrams[0])["_Host"], "");
  EXPECT_EQ(pub::Json::parse(datagrams[1])["_Host"], "192.168.0.15");
}

TEST_F(LogDelivery, DebugRecordsNeedTheDebugLevel) {
  pub::LOG("debug", "x", "dropped");
  EXPECT_TRUE(receiver.drain().empty());
  pub::Loglevel = "debug";
  pub::LOG("debug", "x", "kept");
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(pub::Json::parse(datagrams[0])["Message"], "kept");
}

TEST_F(LogDelivery, BracketedIPv6Endpoint) {
  UdpReceiver v6(true);
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  pub::ServerLogDaemon = v6.endpoint();
  pub::LOG("info", "CMD", "v6");
  std::vector<std::string> datagrams = v6.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(pub::Json::parse(datagrams[0])["Message"], "v6");
}

TEST_F(LogDelivery, HostNameEndpoint) {
  pub::ServerLogDaemon = "localhost:" + std::to_string(receiver.port());
  pub::LOG("info", "CMD", "by name");
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(pub::Json::parse(datagrams[0])["Message"], "by name");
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
      EXPECT_EQ(pub::Json::parse(out.substr(0, out.size() - 1))["Message"], "routed");
      EXPECT_EQ(out.find('\x1b'), std::string::npos);
    } else {
      EXPECT_EQ(out, "");
      ASSERT_EQ(datagrams.size(), 1u);
    }
  }
}

TEST(LogConsole, ColourOnlyWhereTheConsoleShowsIt) {
  struct Case {
    bool wanted;
    bool escapesTakeEffect;
    bool colour;
    int modeChanges;
  };
  // Not wanted: the console mode is left alone. Wanted on a console that
  // refuses virtual-terminal mode: plain lines.
  for (Case c : {Case{false, true, false, 0}, Case{true, false, false, 1}, Case{true, true, true, 1}}) {
    SCOPED_TRACE(std::to_string(c.wanted) + std::to_string(c.escapesTakeEffect));
    int calls = 0;
    bool colour = pub::showColour(c.wanted, [&] {
      ++calls;
      return c.escapesTakeEffect;
    });
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(calls, c.modeChanges);
    EXPECT_EQ(pub::styledLine("error", "{}", colour), colour ? "\x1b[97;41m{}\x1b[0m\n" : "{}\n");
  }
}

TEST(LogConsole, WaitsBeforeClosingOnlyWhenAloneOnItsOwnConsole) {
  struct Case {
    unsigned long processes;
    bool stdoutIsConsole;
    bool waits;
  };
  // 1: started from Explorer; 2 or more: a shell or a script shares the
  // console; 0: no console at all; output redirected: nobody reads a window.
  for (Case c : {Case{1, true, true}, Case{2, true, false}, Case{3, true, false}, Case{0, false, false},
                 Case{1, false, false}}) {
    SCOPED_TRACE(c.processes);
    EXPECT_EQ(pub::console::shouldWaitBeforeClosing(c.processes, c.stdoutIsConsole), c.waits);
  }
}

TEST(LogConsole, StylesPerLevel) {
  const std::pair<const char*, const char*> cases[] = {
      {"info", "\x1b[0;32mT\x1b[0m\n"},
      {"debug", "\x1b[0;36mT\x1b[0m\n"},
      {"error", "\x1b[97;41mT\x1b[0m\n"},
      {"warn", "\x1b[0;32mT\x1b[0m\n"},
  };
  for (const auto& [level, line] : cases) {
    SCOPED_TRACE(level);
    EXPECT_EQ(pub::styledLine(level, "T", true), line);
    EXPECT_EQ(pub::styledLine(level, "T", false), "T\n");
  }
}

}  // namespace
