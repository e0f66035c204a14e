#include "public/proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>

#include "public/text.h"

namespace pub {

namespace {

std::string trimLower(const std::string& s) { return lowerAscii(trimSpace(s)); }

bool ipv4Value(const std::string& text, uint32_t& value) {
  std::array<uint8_t, 4> bytes;
  if (!parseDottedIPv4(text, bytes)) return false;
  value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  return true;
}

bool cidrCovers(const std::string& entry, const std::string& host) {
  size_t slash = entry.find('/');
  uint32_t network = 0, address = 0;
  if (!ipv4Value(entry.substr(0, slash), network) || !ipv4Value(host, address)) return false;
  std::string bitsText = entry.substr(slash + 1);
  if (bitsText.empty() || bitsText.size() > 2 ||
      !std::all_of(bitsText.begin(), bitsText.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  int bits = std::stoi(bitsText);
  if (bits > 32) return false;
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (network & mask) == (address & mask);
}

}  // namespace

bool noProxyCovers(const std::string& list, const std::string& rawHost, int port) {
  std::string host = trimLower(rawHost);
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::string entry = trimLower(item);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry.find('/') != std::string::npos) {
      if (cidrCovers(entry, host)) return true;
      continue;
    }
    // An optional port; a bare IPv6 address has colons of its own.
    int entryPort = 0;
    if (entry.front() == '[') {
      size_t close = entry.find(']');
      if (close != std::string::npos && close + 2 < entry.size() && entry[close + 1] == ':') {
        entryPort = std::atoi(entry.c_str() + close + 2);
      }
      entry = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      size_t colon = entry.find(':');
      entryPort = std::atoi(entry.c_str() + colon + 1);
      entry.resize(colon);
    }
    if (entryPort != 0 && entryPort != port) continue;
    // ":443" or "[]" name no host at all.
    if (entry.empty()) continue;
    if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
    if (entry.front() == '.') {
      if (host.size() > entry.size() && host.ends_with(entry)) return true;
      continue;
    }
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with("." + entry)) return true;
  }
  return false;
}

std::string chooseProxy(const ProxyEnv& env, const Url& url) {
  if (isLoopbackHost(url.host)) return "";
  const std::string& proxy = url.scheme == "https" ? env.https : env.http;
  if (proxy.empty()) return "";
  if (noProxyCovers(env.no, url.host, url.port)) return "";
  return proxy;
}

bool useSystemProxy(const ProxyEnv& env, const Url& url) {
  if (isLoopbackHost(url.host)) return false;
  return (url.scheme == "https" ? env.https : env.http).empty();
}

namespace {

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

ProxyParts splitProxyUrl(const std::string& proxy) {
  ProxyParts parts;
  std::string rest = proxy;
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string userinfo = rest.substr(0, at);
    size_t colon = userinfo.find(':');
    parts.user = percentDecoded(userinfo.substr(0, colon));
    if (colon != std::string::npos) parts.password = percentDecoded(userinfo.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  parts.hostPort = rest;
  return parts;
}

SystemProxyPlan planSystemProxy(bool automaticAvailable, bool autoDetect, const std::string& autoConfigUrl,
                                const std::string& proxyName) {
  if (automaticAvailable) return SystemProxyPlan::Automatic;
  // Auto-detection alone (WPAD over DHCP and DNS) is not followed here:
  // before Windows 8.1 nothing bounds its search by the alert's limit.
  (void)autoDetect;
  if (!autoConfigUrl.empty()) return SystemProxyPlan::AutoConfig;
  if (!proxyName.empty()) return SystemProxyPlan::Named;
  return SystemProxyPlan::Direct;
}

ProxyAuthPlan planProxyAuth(unsigned long offered, bool urlHasUser) {
  if (urlHasUser) {
    for (unsigned long scheme : {AuthNegotiate, AuthNtlm, AuthDigest, AuthBasic}) {
      if (offered & scheme) return {ProxyAnswer::UrlCredentials, scheme};
    }
    return {ProxyAnswer::None, 0};
  }
  // Without credentials of its own, the tool answers only the schemes that
  // carry the logged-on user's identity without a password of ours.
  for (unsigned long scheme : {AuthNegotiate, AuthNtlm}) {
    if (offered & scheme) return {ProxyAnswer::LoggedOnUser, scheme};
  }
  return {ProxyAnswer::None, 0};
}

}  // namespace pub
