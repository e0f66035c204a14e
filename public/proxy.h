#pragma once

#include <string>

#include "public/proxy_env.h"
#include "public/url.h"

namespace pub {

// The proxy for a request, from HTTP_PROXY / HTTPS_PROXY by the request's
// scheme, unless NO_PROXY covers the host or the host is loopback. "" means
// a direct connection. Every HTTP back-end asks this one function.
std::string chooseProxy(const ProxyEnv& env, const Url& url);

// No proxy variable is set for the request's scheme (and the host is not
// loopback): a Windows machine then uses the proxy it is set up with.
bool useSystemProxy(const ProxyEnv& env, const Url& url);

// A proxy URL taken apart: "host:port" as WinHTTP names a proxy, and the
// credentials of "user:password@", percent-decoded.
struct ProxyParts {
  std::string hostPort;
  std::string user;
  std::string password;
};
ProxyParts splitProxyUrl(const std::string& proxy);

// Which of the machine's proxy settings an exchange follows: Windows 8.1
// and later resolve them themselves (automatic); before that, the current
// user's settings: an auto-config script, else a named proxy, else none
// (auto-detection alone is not bounded there, and is skipped).
enum class SystemProxyPlan { Automatic, AutoConfig, Named, Direct };
SystemProxyPlan planSystemProxy(bool automaticAvailable, bool autoDetect, const std::string& autoConfigUrl,
                                const std::string& proxyName);

// The proxy authentication schemes, with WinHTTP's values.
constexpr unsigned long AuthBasic = 0x1, AuthNtlm = 0x2, AuthDigest = 0x8, AuthNegotiate = 0x10;
// How a proxy's 407 is answered, given the schemes it offers: with the
// proxy URL's "user:password@" when there is one (the strongest scheme
// offered); otherwise with the logged-on user's own identity where the
// proxy offers Negotiate or NTLM; otherwise not at all (the 407 page is the
// reply).
enum class ProxyAnswer { None, UrlCredentials, LoggedOnUser };
struct ProxyAuthPlan {
  ProxyAnswer answer = ProxyAnswer::None;
  unsigned long scheme = 0;
};
ProxyAuthPlan planProxyAuth(unsigned long offered, bool urlHasUser);

// Whether a NO_PROXY list covers host:port.
bool noProxyCovers(const std::string& list, const std::string& host, int port);

}  // namespace pub
