#pragma once

#include <string>

#include "public/env.h"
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
// user's settings: auto-detection or an auto-config script, else a named
// proxy, else none.
enum class SystemProxyPlan { Automatic, AutoConfig, Named, Direct };
SystemProxyPlan planSystemProxy(bool automaticAvailable, bool autoDetect, const std::string& autoConfigUrl,
                                const std::string& proxyName);

// Whether a NO_PROXY list covers host:port.
bool noProxyCovers(const std::string& list, const std::string& host, int port);

}  // namespace pub
