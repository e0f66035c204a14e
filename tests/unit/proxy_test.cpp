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
      {"leading dot excludes the bare domain",
       {"", "http://sp:2", ".example.com"},
       "https://example.com/",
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
    ASSERT_FALSE(pub::parseUrl(c.url, url));
    EXPECT_EQ(pub::chooseProxy(c.env, url), c.proxy);
  }
}

}  // namespace
