#include "public/env.h"

#include <gtest/gtest.h>

#include "collector/collector.h"
#include "collector/settings.h"
#include "public/user.h"
#include "tests/unit/test_support.h"

namespace {

using testing_support::ContextGuard;
using testing_support::ScopedEnv;

TEST(Settings, BuildTimeDefaultsHoldBeforeStartUp) {
  EXPECT_EQ(pub::DomainServerNames[0], COLLECTOR_TEST_DOMAIN_SERVER_1);
  EXPECT_EQ(collector::toolSettings().projectAddress, COLLECTOR_TEST_PROJECT_ADDRESS);
  EXPECT_EQ(pub::Loglevel, "info");
  EXPECT_EQ(pub::WxworkCorid, "");
}

TEST(Settings, NonEmptyEnvironmentValuesOverride) {
  ContextGuard guard;
  ScopedEnv env({{"COLLECTOR_LOG_DAEMON", "127.0.0.1:5140"},
                 {"COLLECTOR_OFFDOMAIN_LOG_DAEMON", "127.0.0.2:5141"},
                 {"COLLECTOR_WXWORK_API_BASE", "https://127.0.0.1:8443"},
                 {"COLLECTOR_WXWORK_ADMIN_USER", "ops"},
                 {"COLLECTOR_WXWORK_CORPID", "corp1"},
                 {"COLLECTOR_WXWORK_CORPSECRET", "s&cret"},
                 {"COLLECTOR_CA_FILE", "/tmp/ca.pem"},
                 {"COLLECTOR_HTTP_CONNECT_TIMEOUT", "3"},
                 {"COLLECTOR_HTTP_TIMEOUT", "4"},
                 {"COLLECTOR_CHILD_TIMEOUT", "3600"},
                 {"COLLECTOR_WXWORK_AGENTID", "1000020"},
                 {"COMPUTERNAME", "NBPC0042"},
                 {"LOGONSERVER", "\\\\NBDC0001"}});
  std::string offDomain = collector::toolSettings().offDomainLogDaemon;
  pub::InitProcessContext();
  collector::readToolSettings();
  EXPECT_EQ(pub::ServerLogDaemon, "127.0.0.1:5140");
  EXPECT_EQ(collector::toolSettings().offDomainLogDaemon, "127.0.0.2:5141");
  EXPECT_EQ(pub::WxworkApiBase, "https://127.0.0.1:8443");
  EXPECT_EQ(pub::WxworkAdminUser, "ops");
  EXPECT_EQ(pub::WxworkCorid, "corp1");
  EXPECT_EQ(pub::WxworkCorpSecret, "s&cret");
  EXPECT_EQ(pub::settings().caFile, "/tmp/ca.pem");
  EXPECT_EQ(pub::settings().httpConnectTimeoutSeconds, 3);
  EXPECT_EQ(pub::settings().httpTimeoutSeconds, 4);
  EXPECT_EQ(pub::settings().childTimeoutSeconds, 3600);
  EXPECT_EQ(pub::settings().wxworkAgentId, 1000020);
  EXPECT_EQ(pub::User_computername, "NBPC0042");
  EXPECT_EQ(pub::User_logonserver, "\\\\NBDC0001");
  collector::toolSettings().offDomainLogDaemon = offDomain;
}

TEST(Settings, EmptyOrMalformedOverridesAreIgnored) {
  ContextGuard guard;
  pub::ServerLogDaemon = "127.0.0.1:7000";
  pub::WxworkAdminUser = "admin";
  ScopedEnv env({{"COLLECTOR_LOG_DAEMON", ""},
                 {"COLLECTOR_WXWORK_ADMIN_USER", std::nullopt},
                 {"COLLECTOR_HTTP_TIMEOUT", "soon"},
                 {"COLLECTOR_HTTP_CONNECT_TIMEOUT", "-5"},
                 {"COMPUTERNAME", std::nullopt}});
  pub::settings().httpTimeoutSeconds = 30;
  pub::settings().httpConnectTimeoutSeconds = 10;
  pub::InitProcessContext();
  EXPECT_EQ(pub::ServerLogDaemon, "127.0.0.1:7000");
  EXPECT_EQ(pub::WxworkAdminUser, "admin");
  EXPECT_EQ(pub::settings().httpTimeoutSeconds, 30);
  EXPECT_EQ(pub::settings().httpConnectTimeoutSeconds, 10);
  EXPECT_EQ(pub::User_computername, "");
}

TEST(Settings, TimeOutsOutsideOneSecondToAnHourKeepTheirDefault) {
  // 2147484 s is more than libcurl takes in milliseconds: taken as it is,
  // it would have lifted the limit altogether.
  for (const char* value : {"0", "3601", "2147484", "99999999999999999999", "1.5", " 5", "5s", ""}) {
    SCOPED_TRACE(value);
    ContextGuard guard;
    ScopedEnv env({{"COLLECTOR_HTTP_TIMEOUT", value},
                   {"COLLECTOR_HTTP_CONNECT_TIMEOUT", value},
                   {"COLLECTOR_CHILD_TIMEOUT", value}});
    pub::settings().httpTimeoutSeconds = 30;
    pub::settings().httpConnectTimeoutSeconds = 10;
    pub::settings().childTimeoutSeconds = 60;
    pub::InitProcessContext();
    EXPECT_EQ(pub::settings().httpTimeoutSeconds, 30);
    EXPECT_EQ(pub::settings().httpConnectTimeoutSeconds, 10);
    EXPECT_EQ(pub::settings().childTimeoutSeconds, 60);
  }
}

TEST(Settings, AnAgentIdThatIsNotAWholePositiveNumberKeepsTheDefault) {
  for (const char* value : {"0", "-7", "1.5", "1000014x", " 1", "2147483648", "99999999999999999999", ""}) {
    SCOPED_TRACE(value);
    ContextGuard guard;
    ScopedEnv env({{"COLLECTOR_WXWORK_AGENTID", std::string(value)}});
    pub::InitProcessContext();
    EXPECT_EQ(pub::settings().wxworkAgentId, pub::builtInSettings().wxworkAgentId);
  }
  EXPECT_EQ(pub::builtInSettings().wxworkAgentId, 1000014);
}

TEST(Settings, TheSecretVariablesAreKnownWhateverTheirCase) {
  EXPECT_TRUE(pub::isSecretVariable("COLLECTOR_WXWORK_CORPSECRET"));
  EXPECT_TRUE(pub::isSecretVariable("collector_wxwork_corpid"));
  EXPECT_FALSE(pub::isSecretVariable("COLLECTOR_WXWORK_ADMIN_USER"));
  EXPECT_FALSE(pub::isSecretVariable("COLLECTOR_WXWORK_CORPSECRET_X"));
}

// Windows has one variable per name whatever its case.
#ifndef _WIN32
TEST(Settings, ProxyVariablesPreferTheUpperCaseSpelling) {
  ContextGuard guard;
  ScopedEnv env({{"HTTP_PROXY", std::nullopt},
                 {"http_proxy", "http://lower:1"},
                 {"HTTPS_PROXY", "http://upper:2"},
                 {"https_proxy", "http://lower:2"},
                 {"NO_PROXY", ""},
                 {"no_proxy", "corp.local"}});
  pub::InitProcessContext();
  EXPECT_EQ(pub::settings().proxy.http, "http://lower:1");
  EXPECT_EQ(pub::settings().proxy.https, "http://upper:2");
  EXPECT_EQ(pub::settings().proxy.no, "corp.local");
}
#endif

struct EndpointCase {
  const char* what;
  int osType;
  const char* logonserver;
  bool switched;
};

TEST(BasicInfo, SwitchesToTheOffDomainEndpointUnlessAWindowsDomainLogon) {
  const EndpointCase cases[] = {
      {"Linux", pub::OS_Type_Linux, "\\\\NBDC0001", true},
      {"macOS", pub::OS_Type_MacOS, "\\\\NBDC0001", true},
      {"Windows off the domain", pub::OS_Type_Windows, "\\\\HOMEPC01", true},
      {"Windows without LOGONSERVER", pub::OS_Type_Windows, "", true},
      {"Windows domain logon", pub::OS_Type_Windows, "\\\\NBDC0002", false},
  };
  ContextGuard guard;
  std::string offDomain = collector::toolSettings().offDomainLogDaemon;
  collector::toolSettings().offDomainLogDaemon = "127.0.0.3:16824";
  for (const EndpointCase& c : cases) {
    SCOPED_TRACE(c.what);
    pub::OS_Type = c.osType;
    pub::User_logonserver = c.logonserver;
    pub::ServerLogDaemon = "127.0.0.1:16824";
    testing::internal::CaptureStdout();
    collector::basicInfo();
    std::string banner = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pub::ServerLogDaemon, c.switched ? "127.0.0.3:16824" : "127.0.0.1:16824");
    EXPECT_EQ(banner.rfind("欢迎使用 Tavrin资产信息自动同步工具\n", 0), 0u);
  }
  collector::toolSettings().offDomainLogDaemon = offDomain;
}

TEST(EnvCheck, FillsOnlyAnEmptyComputerName) {
  ContextGuard guard;
  pub::User_computername = "";
  collector::envCheck("192.168.0.15");
  EXPECT_EQ(pub::User_computername, "192.168.0.15");
  collector::envCheck("10.0.0.1");
  EXPECT_EQ(pub::User_computername, "192.168.0.15");
}

}  // namespace
