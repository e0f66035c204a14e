#pragma once

#include <string>

#include "public/env.h"
#include "public/url.h"

namespace pub {

// The proxy for a request, from HTTP_PROXY / HTTPS_PROXY by the request's
// scheme, unless NO_PROXY covers the host or the host is loopback. "" means
// a direct connection. Every HTTP back-end asks this one function.
std::string chooseProxy(const ProxyEnv& env, const Url& url);

// Whether a NO_PROXY list covers host:port.
bool noProxyCovers(const std::string& list, const std::string& host, int port);

}  // namespace pub
