/*
 * Decides how a request gets out: directly, through a proxy named in the environment or through
 * the machine's own, and how that proxy is authenticated to. The environment's choice rests on
 * matching the host against the NO_PROXY list, entry by entry; a proxy URL is then split into
 * address and credentials. The two plan functions only map facts given by the caller to a choice.
 * Nothing here keeps state or touches the network.
 */
#include "public/proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <vector>

#include "public/text.h"

namespace pub {

namespace {

std::string trimLower(const std::string& s) { return lowerAscii(trimSpace(s)); }

// An address as bytes, IPv4 or IPv6.
bool addressBytes(const std::string& text, std::vector<uint8_t>& bytes) {
  std::array<uint8_t, 4> v4;
  std::array<uint8_t, 16> v6;
  if (parseDottedIPv4(text, v4)) {
    bytes.assign(v4.begin(), v4.end());
    return true;
  }
  if (parseIPv6(text, v6)) {
    bytes.assign(v6.begin(), v6.end());
    return true;
  }
  return false;
}

// "192.168.0.0/16" or "fd00::/8" covering the host's address (of the same
// family).
bool cidrCovers(const std::string& entry, const std::string& host) {
  size_t slash = entry.find('/');
  std::vector<uint8_t> network, address;
  // Both sides must parse as addresses, so a host given by name is never covered by a range,
  // whatever it resolves to.
  if (!addressBytes(entry.substr(0, slash), network) || !addressBytes(host, address)) return false;
  if (network.size() != address.size()) return false;
  std::string bitsText = entry.substr(slash + 1);
  // Digits only, and three at most: std::stoul would otherwise accept a sign or leading spaces,
  // and throw on an empty or huge number.
  if (bitsText.empty() || bitsText.size() > 3 ||
      !std::all_of(bitsText.begin(), bitsText.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return false;
  }
  size_t bits = std::stoul(bitsText);
  if (bits > network.size() * 8) return false;
  // Each byte uses up to 8 of the remaining bits. For /20 on IPv4, bits runs 20, 12, 4, 0 and the
  // masks are FF, FF, F0, 00; /0 therefore covers every address of the family.
  for (size_t i = 0; i<network.size(); ++i, bits = bits> 8 ? bits - 8 : 0) {
    auto mask = static_cast<uint8_t>(bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF);
    if ((network[i] & mask) != (address[i] & mask)) return false;
  }
  return true;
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
    // "[::1]:8080" has its bracket at 4, so the port is read from 6 on and the entry becomes
    // "::1". The port must be read before the entry is cut.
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
    // 0 stands for no port given, and such an entry holds for every port.
    if (entryPort != 0 && entryPort != port) continue;
    // ":443" or "[]" name no host at all.
    if (entry.empty()) continue;
    // Only the star goes: "*.example.com" becomes ".example.com" and takes the branch below.
    if (entry.rfind("*.", 0) == 0) entry.erase(0, 1);
    if (entry.front() == '.') {
      // ".example.com" covers example.com itself too, as libcurl reads it.
      if (host == entry.substr(1) || (host.size() > entry.size() && host.ends_with(entry))) return true;
      continue;
    }
    if (host == entry) return true;
    // The added dot keeps the match on a label boundary: "example.com" covers "a.example.com" but
    // not "notexample.com".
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
  // NO_PROXY is not consulted here. A host it covers while the variable is set gets false here and
  // "" from chooseProxy, and so goes direct.
  return (url.scheme == "https" ? env.https : env.http).empty();
}

namespace {

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both hex digits are checked before std::stoi, which throws when it finds none. "a%40b" gives
    // "a@b"; a cut-off "%4" or a "%zz" stays as written.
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
  // The path goes before the search for '@', so an '@' in the path is not taken for the end of the
  // credentials.
  rest = rest.substr(0, rest.find('/'));
  // The last '@' ends the credentials, so a password may contain one unencoded.
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string userinfo = rest.substr(0, at);
    size_t colon = userinfo.find(':');
    // Decoding follows the split, so an encoded colon (%3A) in the user name does not end it. With
    // no colon, all of it is the user name and the password stays empty.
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
    // The list's order is the preference, not the numeric value: an offer of 0x9 (Digest and
    // Basic) is answered with Digest. A URL with a user never falls back to the logged-on user.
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
