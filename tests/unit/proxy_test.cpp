#include "public/proxy.h"

#include <gtest/gtest.h>

namespace {

struct ProxyCase {
  const char* what;
  pub::ProxyEnv env;
  const char* url;
  const char* proxy;
};

TEST(ProxyChoice, ByTheSchemeOfTheRequest) {
  const ProxyCase cases[] = {
      {"https uses HTTPS_PROXY", {"http://hp:1", "http://sp:2", ""}, "https://api.example.com/x", "http://sp:2"},
      {"http uses HTTP_PROXY", {"http://hp:1", "http://sp:2", ""}, "http://api.example.com/x", "http://hp:1"},
      {"https without HTTPS_PROXY is direct", {"http://hp:1", "", ""}, "https://api.example.com/x", ""},
      {"no proxy set", {"", "", ""}, "https://api.example.com/x", ""},
      {"localhost never", {"", "http://sp:2", ""}, "https://localhost:8443/x", ""},
      {"127.x never", {"", "http://sp:2", ""}, "https://127.0.0.5/x", ""},
      {"::1 never", {"", "http://sp:2", ""}, "https://[::1]/x", ""},
      {"NO_PROXY exact host", {"", "http://sp:2", "api.example.com"}, "https://api.example.com/x", ""},
      {"NO_PROXY domain covers subdomain", {"", "http://sp:2", "example.com"}, "https://api.example.com/x", ""},
      {"NO_PROXY leading dot", {"", "http://sp:2", ".example.com"}, "https://api.example.com/x", ""},
      // As libcurl reads it: the bare domain is covered too.
      {"leading dot covers the bare domain", {"", "http://sp:2", ".example.com"}, "https://example.com/", ""},
      {"wildcard prefix covers the bare domain", {"", "http://sp:2", "*.example.com"}, "https://example.com/", ""},
      {"leading dot is not a suffix match",
       {"", "http://sp:2", ".example.com"},
       "https://myexample.com/",
       "http://sp:2"},
      {"wildcard prefix", {"", "http://sp:2", "*.example.com"}, "https://api.example.com/x", ""},
      {"suffix is not a label match", {"", "http://sp:2", "ample.com"}, "https://api.example.com/", "http://sp:2"},
      {"star covers all", {"", "http://sp:2", "*"}, "https://api.example.com/x", ""},
      {"list with blanks and case",
       {"", "http://sp:2", " other.org , API.Example.com "},
       "https://api.example.com/",
       ""},
      {"CIDR", {"", "http://sp:2", "10.0.0.0/8"}, "https://10.1.2.3/x", ""},
      {"CIDR miss", {"", "http://sp:2", "10.0.0.0/8"}, "https://11.1.2.3/x", "http://sp:2"},
      {"IPv6 CIDR", {"", "http://sp:2", "fd00::/8"}, "https://[fd12:3456::5]/x", ""},
      {"IPv6 CIDR miss", {"", "http://sp:2", "fd00::/8"}, "https://[fe80::1]/x", "http://sp:2"},
      {"IPv6 CIDR of 128 bits", {"", "http://sp:2", "2001:db8::7/128"}, "https://[2001:db8::7]/x", ""},
      {"an IPv6 CIDR never covers IPv4", {"", "http://sp:2", "::/0"}, "https://10.1.2.3/x", "http://sp:2"},
      {"an IPv4 CIDR never covers IPv6", {"", "http://sp:2", "0.0.0.0/0"}, "https://[fd00::1]/x", "http://sp:2"},
      {"a CIDR wider than its family", {"", "http://sp:2", "10.0.0.0/33"}, "https://10.1.2.3/x", "http://sp:2"},
      {"IP entry", {"", "http://sp:2", "10.20.30.40"}, "https://10.20.30.40/x", ""},
      {"port must match", {"", "http://sp:2", "api.example.com:8443"}, "https://api.example.com/x", "http://sp:2"},
      {"port matches", {"", "http://sp:2", "api.example.com:443"}, "https://api.example.com/x", ""},
      // Entries that name no host are skipped, whatever else the list holds.
      {"entries without a host", {"", "http://sp:2", ":,:443,[,[]:443,[]"}, "https://api.example.com/x", "http://sp:2"},
      {"entries without a host, then a match",
       {"", "http://sp:2", ":,[]:443,api.example.com"},
       "https://api.example.com/x",
       ""},
  };
  for (const ProxyCase& c : cases) {
    SCOPED_TRACE(c.what);
    pub::Url url;
    ASSERT_EQ(pub::parseUrl(c.url, url), pub::Error());
    EXPECT_EQ(pub::chooseProxy(c.env, url), c.proxy);
  }
}

}  // namespace

namespace {

pub::Url urlOf(const std::string& text) {
  pub::Url url;
  EXPECT_EQ(pub::parseUrl(text, url), pub::Error());
  return url;
}

TEST(SystemProxy, UsedOnlyWhenNoVariableAppliesAndNeverForLoopback) {
  struct Case {
    pub::ProxyEnv env;
    const char* url;
    bool system;
  };
  for (const Case& c :
       {Case{{"", "", ""}, "https://api.example.com/x", true},
        Case{{"http://hp:1", "", ""}, "https://api.example.com/x", true},
        Case{{"", "http://sp:2", ""}, "https://api.example.com/x", false},
        // NO_PROXY under a set HTTPS_PROXY means direct, not the machine's proxy.
        Case{{"", "http://sp:2", "example.com"}, "https://api.example.com/x", false},
        Case{{"", "", ""}, "https://127.0.0.1:8443/x", false}, Case{{"", "", ""}, "https://localhost/x", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(pub::useSystemProxy(c.env, urlOf(c.url)), c.system);
  }
}

TEST(SystemProxy, AProxyUrlGivesItsHostAndItsCredentials) {
  struct Case {
    const char* proxy;
    const char* hostPort;
    const char* user;
    const char* password;
  };
  for (Case c : {Case{"http://proxy.corp:3128", "proxy.corp:3128", "", ""},
                 Case{"http://alice:s%40cret%3A1@proxy.corp:3128/", "proxy.corp:3128", "alice", "s@cret:1"},
                 Case{"bob@10.0.0.1:8080", "10.0.0.1:8080", "bob", ""}, Case{"", "", "", ""}}) {
    SCOPED_TRACE(c.proxy);
    pub::ProxyParts parts = pub::splitProxyUrl(c.proxy);
    EXPECT_EQ(parts.hostPort, c.hostPort);
    EXPECT_EQ(parts.user, c.user);
    EXPECT_EQ(parts.password, c.password);
  }
}

TEST(SystemProxy, PlanFollowsWhatTheMachineOffers) {
  using Plan = pub::SystemProxyPlan;
  EXPECT_EQ(pub::planSystemProxy(true, true, "http://wpad/proxy.pac", "p:1"), Plan::Automatic);
  // Before Windows 8.1, auto-detection alone is not followed: nothing
  // bounds its search. The named proxy, if any, is used.
  EXPECT_EQ(pub::planSystemProxy(false, true, "", "p:1"), Plan::Named);
  EXPECT_EQ(pub::planSystemProxy(false, true, "", ""), Plan::Direct);
  EXPECT_EQ(pub::planSystemProxy(false, false, "http://wpad/proxy.pac", "p:1"), Plan::AutoConfig);
  EXPECT_EQ(pub::planSystemProxy(false, false, "", "p:1"), Plan::Named);
  EXPECT_EQ(pub::planSystemProxy(false, false, "", ""), Plan::Direct);
}

TEST(ProxyAuthentication, A407IsAnsweredWithTheUrlsCredentialsOrTheLoggedOnUser) {
  using pub::ProxyAnswer;
  struct Case {
    unsigned long offered;
    bool urlHasUser;
    ProxyAnswer answer;
    unsigned long scheme;
  };
  const Case cases[] = {
      {pub::AuthNtlm | pub::AuthNegotiate, false, ProxyAnswer::LoggedOnUser, pub::AuthNegotiate},
      {pub::AuthNtlm, false, ProxyAnswer::LoggedOnUser, pub::AuthNtlm},
      {pub::AuthBasic | pub::AuthNtlm, false, ProxyAnswer::LoggedOnUser, pub::AuthNtlm},
      // Basic and Digest need a password the tool does not have.
      {pub::AuthBasic, false, ProxyAnswer::None, 0},
      {pub::AuthDigest, false, ProxyAnswer::None, 0},
      {0, false, ProxyAnswer::None, 0},
      {pub::AuthBasic, true, ProxyAnswer::UrlCredentials, pub::AuthBasic},
      {pub::AuthBasic | pub::AuthNtlm, true, ProxyAnswer::UrlCredentials, pub::AuthNtlm},
      {pub::AuthDigest | pub::AuthBasic, true, ProxyAnswer::UrlCredentials, pub::AuthDigest},
      {0, true, ProxyAnswer::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offered << " " << c.urlHasUser);
    pub::ProxyAuthPlan plan = pub::planProxyAuth(c.offered, c.urlHasUser);
    EXPECT_EQ(plan.answer, c.answer);
    EXPECT_EQ(plan.scheme, c.scheme);
  }
}

}  // namespace
