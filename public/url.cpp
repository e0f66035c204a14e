#include "public/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "public/text.h"

namespace pub {

namespace {

bool parsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
  std::from_chars(text.data(), text.data() + text.size(), port);
  return port <= 65535;
}

}  // namespace

Error parseUrl(const std::string& text, Url& url) {
  size_t sep = text.find("://");
  if (sep == std::string::npos) return Error("invalid URL: missing scheme");
  url.scheme = lowerAscii(text.substr(0, sep));
  if (url.scheme != "http" && url.scheme != "https") return Error("unsupported protocol scheme \"" + url.scheme + "\"");
  size_t authorityStart = sep + 3;
  size_t authorityEnd = text.find_first_of("/?#", authorityStart);
  std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
  url.target = authorityEnd == std::string::npos ? "/" : text.substr(authorityEnd);
  if (!url.target.empty() && url.target.front() != '/') url.target = "/" + url.target;
  size_t hash = url.target.find('#');
  if (hash != std::string::npos) url.target.resize(hash);
  if (authority.find('@') != std::string::npos) return Error("invalid URL: user information is not supported");
  std::string portText;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return Error("invalid URL: missing ']' in host");
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return Error("invalid URL: bad port");
      portText = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.rfind(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) return Error("invalid URL: no host");
  // Only a bracketed IPv6 address holds colons; no host holds brackets,
  // blanks or control characters (they would end up in the Host header).
  bool bracketed = authority.front() == '[';
  for (unsigned char c : url.host) {
    if (c <= 0x20 || c == 0x7F || c == '[' || c == ']' || (c == ':' && !bracketed)) {
      return Error("invalid URL: bad host");
    }
  }
  url.host = lowerAscii(url.host);
  if (portText.empty()) {
    url.port = url.scheme == "https" ? 443 : 80;
  } else if (!parsePort(portText, url.port)) {
    return Error("invalid URL: bad port \"" + portText + "\"");
  }
  return {};
}

std::string withoutQuery(const std::string& text) { return text.substr(0, text.find_first_of("?#")); }

std::string resolveReference(const std::string& base, const std::string& reference) {
  if (reference.find("://") != std::string::npos && reference.find("://") < reference.find_first_of("/?")) {
    return reference;
  }
  size_t sep = base.find("://");
  std::string scheme = base.substr(0, sep);
  if (reference.rfind("//", 0) == 0) return scheme + ":" + reference;
  size_t pathStart = base.find_first_of("/?#", sep + 3);
  std::string origin = base.substr(0, pathStart);
  if (!reference.empty() && reference.front() == '/') return origin + reference;
  std::string path = pathStart == std::string::npos ? "/" : withoutQuery(base.substr(pathStart));
  if (path.empty() || path.front() != '/') path = "/";
  if (!reference.empty() && reference.front() == '?') return origin + path + reference;
  return origin + path.substr(0, path.rfind('/') + 1) + reference;
}

namespace {

std::string schemeOf(const std::string& url) {
  size_t sep = url.find("://");
  return sep == std::string::npos ? "" : lowerAscii(url.substr(0, sep));
}

}  // namespace

Error redirectTarget(const std::string& from, const std::string& location, std::string& next) {
  next = resolveReference(from, location);
  std::string scheme = schemeOf(next);
  if (schemeOf(from) == "https" && scheme != "https") {
    return Error("refusing redirect from https to " + (scheme.empty() ? next : scheme));
  }
  return {};
}

Error splitHostPort(const std::string& text, HostPort& out) {
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return Error("address " + text + ": missing ']' in address");
    if (close + 1 >= text.size() || text[close + 1] != ':')
      return Error("address " + text + ": missing port in address");
    out.host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return Error("address " + text + ": missing port in address");
    out.host = text.substr(0, colon);
    if (out.host.find(':') != std::string::npos) return Error("address " + text + ": too many colons in address");
    portText = text.substr(colon + 1);
  }
  int port = 0;
  if (!parsePort(portText, port)) return Error("address " + text + ": invalid port");
  out.port = portText;
  return {};
}

std::string queryEscape(const std::string& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

bool parseDottedIPv4(const std::string& text, std::array<uint8_t, 4>& bytes) {
  int parts = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t dot = text.find('.', i);
    std::string part = text.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    if (part.empty() || part.size() > 3) return false;
    if (!std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    int value = std::stoi(part);
    // "010" is octal to some readers and refused by inet_pton: one spelling only.
    if (value > 255 || parts == 4 || (part.size() > 1 && part[0] == '0')) return false;
    bytes[static_cast<size_t>(parts++)] = static_cast<uint8_t>(value);
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  return parts == 4;
}

bool isDottedIPv4(const std::string& text) {
  std::array<uint8_t, 4> bytes;
  return parseDottedIPv4(text, bytes);
}

bool isLoopbackHost(const std::string& host) {
  std::string h = lowerAscii(host);
  if (h == "localhost" || (h.size() > 10 && h.ends_with(".localhost"))) return true;
  if (h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  return isDottedIPv4(h) && h.rfind("127.", 0) == 0;
}

}  // namespace pub
