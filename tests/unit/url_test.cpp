/*
 * Checks the pub helpers that split endpoints, parse URLs, resolve redirects, read IP addresses
 * and escape query text, mostly with tables of input and expected result. splitHostPort and
 * parseUrl return a pub::Error, equal to a default-constructed one on success, and fill an
 * out-parameter. In the table loops SCOPED_TRACE or a streamed value names the failing row, since
 * the rows share one assertion line.
 */
#include "public/url.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPort, AcceptsIPv4NamesAndBracketedIPv6) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  };
  // The port stays text and is not held to a URL's limits: ":16824" gives an empty host and "h:0"
  // gives port "0", both of which parseUrl refuses.
  for (Case c : {Case{"127.0.0.1:16824", "127.0.0.1", "16824"}, Case{"NBDC0001:16824", "NBDC0001", "16824"},
                 Case{"[::1]:514", "::1", "514"}, Case{":16824", "", "16824"}, Case{"h:0", "h", "0"},
                 Case{"h:65535", "h", "65535"}}) {
    SCOPED_TRACE(c.text);
    pub::HostPort hp;
    ASSERT_EQ(pub::splitHostPort(c.text, hp), pub::Error());
    EXPECT_EQ(hp.host, c.host);
    EXPECT_EQ(hp.port, c.port);
  }
}

TEST(HostPort, RejectsMalformedEndpointsWithoutALookup) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (Case c :
       {Case{"127.0.0.1:99999", "address 127.0.0.1:99999: invalid port"},
        Case{"127.0.0.1", "address 127.0.0.1: missing port in address"}, Case{"host:", "address host:: invalid port"},
        Case{"host:12a", "address host:12a: invalid port"},
        Case{"::1:514", "address ::1:514: too many colons in address"},
        Case{"[::1:514", "address [::1:514: missing ']' in address"},
        Case{"[::1]", "address [::1]: missing port in address"}, Case{"", "address : missing port in address"}}) {
    SCOPED_TRACE(c.text);
    pub::HostPort hp;
    pub::Error err = pub::splitHostPort(c.text, hp);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), c.error);
  }
}

TEST(Url, ParsesTheParts) {
  pub::Url url;
  ASSERT_EQ(pub::parseUrl("HTTPS://Example.COM:8443/a/b?x=1#frag", url), pub::Error());
  EXPECT_EQ(url.scheme, "https");
  EXPECT_EQ(url.host, "example.com");
  EXPECT_EQ(url.port, 8443);
  EXPECT_EQ(url.target, "/a/b?x=1");
  // The same url object is filled again, so the scheme's default must replace the 8443 left by the
  // first parse.
  ASSERT_EQ(pub::parseUrl("http://[::1]/", url), pub::Error());
  EXPECT_EQ(url.host, "::1");
  EXPECT_EQ(url.port, 80);
  // With no path, a slash is put before the query, so "?q" becomes "/?q".
  ASSERT_EQ(pub::parseUrl("https://h?q", url), pub::Error());
  EXPECT_EQ(url.target, "/?q");
  EXPECT_EQ(url.port, 443);
  EXPECT_TRUE(pub::parseUrl("ftp://h/", url));
  EXPECT_TRUE(pub::parseUrl("https://:80/", url));
  EXPECT_TRUE(pub::parseUrl("https://h:99999/", url));
  EXPECT_TRUE(pub::parseUrl("no scheme", url));
}

TEST(Url, RejectsHostsThatAreNoHosts) {
  // Found by fuzzing: "a:1]b:99" was read as host "a:1]b" and port 99.
  for (const char* text : {"https://a:1]b:99/", "https://a:b:443/", "https://a]b/", "https://[a[b]/", "https://a b/",
                           "https://a\r\nX-Injected: 1/", "https://a\x7f/"}) {
    SCOPED_TRACE(text);
    pub::Url url;
    pub::Error err = pub::parseUrl(text, url);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text(), "invalid URL: bad host");
  }
  // Colons are still fine inside a bracketed IPv6 literal, and the brackets are stripped from the
  // host.
  pub::Url url;
  EXPECT_EQ(pub::parseUrl("https://[fe80::1]:8443/x", url), pub::Error());
  EXPECT_EQ(url.host, "fe80::1");
}

TEST(Url, ResolvesRedirectLocations) {
  const char* base = "https://h:1/a/b?s=1";
  EXPECT_EQ(pub::resolveReference(base, "https://o/x"), "https://o/x");
  EXPECT_EQ(pub::resolveReference(base, "//o/x"), "https://o/x");
  EXPECT_EQ(pub::resolveReference(base, "/x?y=2"), "https://h:1/x?y=2");
  // A relative path replaces what follows the last slash of the base path and drops the base
  // query: /a/b?s=1 with "c" gives /a/c.
  EXPECT_EQ(pub::resolveReference(base, "c"), "https://h:1/a/c");
  EXPECT_EQ(pub::resolveReference(base, "?t=3"), "https://h:1/a/b?t=3");
  EXPECT_EQ(pub::resolveReference("https://h", "c"), "https://h/c");
  // RFC 3986, 5.2: dot segments removed, the fragment dropped.
  struct Case {
    const char* base;
    const char* reference;
    const char* target;
  };
  // Surplus ".." steps stop at the root, and a final ".." keeps its slash: from /a/b/c it gives
  // /a/. An empty or fragment-only reference keeps the base query.
  for (Case c :
       {Case{"https://h/a/b/c", "../x", "https://h/a/x"}, Case{"https://h/a/b/c", "./x", "https://h/a/b/x"},
        Case{"https://h/a/b/c", "../../../../x", "https://h/x"}, Case{"https://h/a/b/c", "..", "https://h/a/"},
        Case{"https://h/a/b/c", "/a/./b/../d", "https://h/a/d"}, Case{"https://h/a/b/c", "x#frag", "https://h/a/b/x"},
        Case{"https://h/a/b/c?q", "#frag", "https://h/a/b/c?q"}, Case{"https://h/a/b/c", "//o/p/../q", "https://o/q"},
        Case{"https://h/a/b/c", "https://o/a/../b#f", "https://o/b"}, Case{"https://h/a/b?q#f", "", "https://h/a/b?q"},
        Case{"https://h/a/b/c", "x/./y/../z?k=1", "https://h/a/b/x/z?k=1"}}) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(pub::resolveReference(c.base, c.reference), c.target);
  }
}

TEST(Url, PortsOutsideOneTo65535AreRefused) {
  // 65536 is the first value past sixteen bits and would wrap to 0 if narrowed before the range
  // check.
  for (const char* bad : {"https://h:0/", "https://h:65536/", "https://h:99999/", "https://[::1]:0/"}) {
    pub::Url url;
    EXPECT_TRUE(pub::parseUrl(bad, url)) << bad;
  }
  for (const char* good : {"https://h:1/", "https://h:65535/"}) {
    pub::Url url;
    EXPECT_EQ(pub::parseUrl(good, url), pub::Error()) << good;
  }
}

TEST(Url, IPv6AddressesInText) {
  struct Case {
    const char* text;
    bool ok;
    std::array<uint8_t, 16> bytes;
  };
  // Bytes are in network order, and "::" stands for as many zero groups as are needed to reach
  // eight: fd12:3456::a:b has four written groups, so four are filled in. A dotted IPv4 tail takes
  // the last two groups.
  const Case cases[] = {
      {"::1", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"fd00::", true, {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"fd12:3456::a:b", true, {0xfd, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xa, 0, 0xb}},
      {"::ffff:192.168.0.1", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 0, 1}},
      {"1:2:3:4:5:6:7:8", true, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"1:2:3:4:5:6:7", false, {}},
      {"1::2::3", false, {}},
      {":1", false, {}},
      {"1:", false, {}},
      {"12345::", false, {}},
      {"g::", false, {}},
      {"", false, {}},
      {"1:2:3:4:5:6:7:8:9", false, {}},
      {"::1.2.3", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<uint8_t, 16> bytes{};
    EXPECT_EQ(pub::parseIPv6(c.text, bytes), c.ok);
    // On failure only the return value is checked; the contents of bytes are left open.
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(Url, WithoutQueryKeepsSchemeHostAndPath) {
  // The query here carries corpsecret, so the shortened form must hold nothing from the question
  // mark on.
  EXPECT_EQ(pub::withoutQuery("https://h/cgi-bin/gettoken?corpid=a&corpsecret=b"), "https://h/cgi-bin/gettoken");
  EXPECT_EQ(pub::withoutQuery("https://h/p#f"), "https://h/p");
}

TEST(Url, QueryEscapeLeavesUnreservedCharactersAlone) {
  EXPECT_EQ(pub::queryEscape("AZaz09-._~"), "AZaz09-._~");
  // A space becomes %20, not a plus sign, and é is escaped as its two UTF-8 bytes, C3 and A9.
  EXPECT_EQ(pub::queryEscape("a&b=c d/é"), "a%26b%3Dc%20d%2F%C3%A9");
  EXPECT_EQ(pub::queryEscape(""), "");
}

TEST(Url, DottedIPv4AndLoopback) {
  for (const char* yes : {"192.168.0.15", "0.0.0.0", "255.255.255.255", "127.0.0.1"})
    EXPECT_TRUE(pub::isDottedIPv4(yes)) << yes;
  // The whole string must match, so a trailing dot, space or other text fails.
  for (const char* no :
       {"", "1.2.3", "1.2.3.4.", "1.2.3.256", "1.2.3.4 ", "a.b.c.d", "1..2.3", "1.2.3.4;calc", "1234.1.1.1",
        // Found by fuzzing: a leading zero, which inet_pton refuses and some
        // readers take as octal.
        "192.068.0.55", "01.2.3.4", "1.2.3.00"})
    EXPECT_FALSE(pub::isDottedIPv4(no)) << no;
  for (const char* yes : {"localhost", "LOCALHOST", "a.localhost", "127.0.0.1", "127.9.9.9", "::1"})
    EXPECT_TRUE(pub::isLoopbackHost(yes)) << yes;
  for (const char* no : {"128.0.0.1", "localhost.example", "10.0.0.1", "example.com"})
    EXPECT_FALSE(pub::isLoopbackHost(no)) << no;
}

}  // namespace
