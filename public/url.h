#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "public/error.h"

namespace pub {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // without brackets for IPv6
  int port = 0;        // the scheme's default when not given
  std::string target;  // path and query, at least "/"
};

Error parseUrl(const std::string& text, Url& url);
// Scheme, host and path: what an error text may show of a URL.
std::string withoutQuery(const std::string& text);
// A Location header resolved against the URL it came from.
std::string resolveReference(const std::string& base, const std::string& reference);
// Where a redirect from `from` to `location` goes; an https URL is never
// left for another scheme ("refusing redirect from https to SCHEME"): the
// query and the body would go out unencrypted.
Error redirectTarget(const std::string& from, const std::string& location, std::string& next);

struct HostPort {
  std::string host;
  std::string port;
};
// "host:port", "1.2.3.4:port" or "[v6]:port"; the port must be 0..65535.
Error splitHostPort(const std::string& text, HostPort& out);

// Percent-encodes a query value; unreserved characters stay as they are.
std::string queryEscape(const std::string& value);

bool isLoopbackHost(const std::string& host);
bool isDottedIPv4(const std::string& text);
// The four bytes of a dotted IPv4 address; false for anything else.
bool parseDottedIPv4(const std::string& text, std::array<uint8_t, 4>& bytes);
// An IPv6 address in text ("fd00::1", "::ffff:192.168.0.1"), without
// brackets or a zone.
bool parseIPv6(const std::string& text, std::array<uint8_t, 16>& bytes);

}  // namespace pub
