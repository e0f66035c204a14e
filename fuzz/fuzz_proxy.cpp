// The proxy choice from proxy variables and a host chosen by others:
// loopback is never proxied, "*" bypasses everything, an entry equal to the
// host (or the host with a leading dot, as libcurl reads it) bypasses it,
// and a proxy, when chosen, is the scheme's variable.
// Built with library assertions, so an access out of bounds aborts.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "public/proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider in(data, size);
  pub::ProxyEnv env;
  env.http = in.ConsumeRandomLengthString(64);
  env.https = in.ConsumeRandomLengthString(64);
  env.no = in.ConsumeRandomLengthString(256);
  pub::Url url;
  url.scheme = in.ConsumeBool() ? "https" : "http";
  url.port = in.ConsumeIntegralInRange<int>(0, 65535);
  url.target = "/";
  url.host = in.ConsumeRemainingBytesAsString();
  std::string proxy = pub::chooseProxy(env, url);
  const std::string& forScheme = url.scheme == "https" ? env.https : env.http;
  if (!proxy.empty() && proxy != forScheme) std::abort();
  if (pub::isLoopbackHost(url.host) && (!proxy.empty() || pub::useSystemProxy(env, url))) std::abort();
  if (env.no == "*" && !proxy.empty()) std::abort();
  bool plainHost = !url.host.empty() && std::all_of(url.host.begin(), url.host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (c == '.');
  });
  if (plainHost && url.host.front() != '.' && !pub::noProxyCovers(url.host, url.host, url.port)) std::abort();
  if (plainHost && url.host.front() != '.' && env.no == url.host && !proxy.empty()) std::abort();
  if (plainHost && url.host.front() != '.' && !pub::noProxyCovers("." + url.host, url.host, url.port)) std::abort();
  pub::splitProxyUrl(env.https);
  return 0;
}
