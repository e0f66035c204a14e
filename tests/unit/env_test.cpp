#include "public/env.h"

#include <gtest/gtest.h>

#include "collector/collector.h"
#include "public/run.h"
#include "public/settings.h"
#include "public/user.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ContextGuard;
using testing_support::ScopedEnv;

// Reads the globals without setting them, so it holds only while earlier tests in the same process
// leave them at their initial values.
TEST(ProcessContext, BuildTimeDefaultsHoldBeforeStartUp) {
  EXPECT_EQ(pub::DomainServerNames[0], COLLECTOR_TEST_DOMAIN_SERVER_1);
  EXPECT_EQ(pub::Loglevel, "info");
  EXPECT_EQ(pub::WxworkCorid, "");
}

TEST(ProcessContext, TakesTheSnapshotAndTheRunsSettings) {
  ContextGuard guard;
  ScopedEnv env({{"COMPUTERNAME", "NBPC0042"}, {"LOGONSERVER", "\\\\NBDC0001"}});
  pub::Settings settings = testing_support::testSettings();
  settings.logDaemon = "127.0.0.1:5140";
  settings.wxworkApiBase = "https://127.0.0.1:8443";
  settings.wxworkAdminUser = "ops";
  settings.wxworkCorpId = "corp1";
  settings.wxworkCorpSecret = "s&cret";
  pub::InitProcessContext(settings);
  EXPECT_EQ(pub::ServerLogDaemon, "127.0.0.1:5140");
  EXPECT_EQ(pub::WxworkApiBase, "https://127.0.0.1:8443");
  EXPECT_EQ(pub::WxworkAdminUser, "ops");
  EXPECT_EQ(pub::WxworkCorid, "corp1");
  EXPECT_EQ(pub::WxworkCorpSecret, "s&cret");
  EXPECT_EQ(pub::User_computername, "NBPC0042");
  EXPECT_EQ(pub::User_logonserver, "\\\\NBDC0001");
}

// A batch file's `set LOGONSERVER=\\NBDC0001 ` keeps the blank: the name is
// trimmed, so the run stays on the domain.
TEST(ProcessContext, TheLogonServerIsTrimmed) {
  ContextGuard guard;
  for (const char* given : {"\\\\NBDC0001 ", " \\\\NBDC0001\t", "\\\\NBDC0001"}) {
    SCOPED_TRACE(given);
    ScopedEnv env({{"LOGONSERVER", std::string(given)}});
    pub::InitProcessContext(testing_support::testSettings());
    EXPECT_EQ(pub::User_logonserver, "\\\\NBDC0001");
    pub::OS_Type = pub::OS_Type_Windows;
    EXPECT_TRUE(pub::isDomainLogon());
  }
}

// A missing variable and one set to the empty string give the same result, so later code cannot
// tell them apart.
TEST(ProcessContext, AnUnsetVariableGivesAnEmptyValue) {
  ContextGuard guard;
  ScopedEnv env({{"COMPUTERNAME", std::nullopt}, {"LOGONSERVER", ""}});
  pub::InitProcessContext(testing_support::testSettings());
  EXPECT_EQ(pub::User_computername, "");
  EXPECT_EQ(pub::User_logonserver, "");
}

struct EndpointCase {
  const char* what;
  int osType;
  const char* logonserver;
  bool switched;
};

// The log endpoint stays only when the system is Windows and the logon server is one of the
// domain's. On Linux and macOS the logon server's name makes no difference: \\NBDC0001 still
// switches.
TEST(BasicInfo, SwitchesToTheOffDomainEndpointUnlessAWindowsDomainLogon) {
  const EndpointCase cases[] = {
      {"Linux", pub::OS_Type_Linux, "\\\\NBDC0001", true},
      {"macOS", pub::OS_Type_MacOS, "\\\\NBDC0001", true},
      {"Windows off the domain", pub::OS_Type_Windows, "\\\\HOMEPC01", true},
      {"Windows without LOGONSERVER", pub::OS_Type_Windows, "", true},
      {"Windows domain logon", pub::OS_Type_Windows, "\\\\NBDC0002", false},
  };
  pub::Settings settings = testing_support::testSettings();
  settings.offDomainLogDaemon = "127.0.0.3:16824";
  ContextGuard guard(settings);
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.what);
    pub::OS_Type = c.osType;
    pub::User_logonserver = c.logonserver;
    // Set again for each case, because basicInfo overwrites it and a switched value would carry
    // over into the next case.
    pub::ServerLogDaemon = "127.0.0.1:16824";
    testing::internal::CaptureStdout();
    collector::basicInfo(guard.run());
    std::string banner = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pub::ServerLogDaemon, c.switched ? "127.0.0.3:16824" : "127.0.0.1:16824");
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the banner.
    EXPECT_EQ(banner.rfind("欢迎使用 Tavrin资产信息自动同步工具\n", 0), 0u);
  }
}

// The second call finds the name already filled and leaves it, so the first address given remains
// the computer name for the run.
TEST(EnvCheck, FillsOnlyAnEmptyComputerName) {
  ContextGuard guard;
  pub::User_computername = "";
  collector::envCheck("192.168.0.15");
  EXPECT_EQ(pub::User_computername, "192.168.0.15");
  collector::envCheck("10.0.0.1");
  EXPECT_EQ(pub::User_computername, "192.168.0.15");
}

}  // namespace
