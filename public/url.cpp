/*
 * Takes apart and joins URLs, host:port pairs and IP addresses as text, without asking a resolver.
 * parseUrl gives the parts a request needs, while redirectTarget resolves a Location against the
 * current URL and refuses to leave https. That resolution splits both texts into References,
 * merges them and joins the result, with dot segments removed from the path. The parsers report
 * failure by their return value, and their output parameters may then be partly filled.
 */
#include "public/url.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "public/text.h"

namespace pub {

namespace {

bool parsePort(const std::string& text, int& port) {
  // At most five digits, so the number fits an int before the range is checked. Port 0 passes
  // here; parseUrl refuses it, splitHostPort does not.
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
  // Without a delimiter the count is still far larger than the text, so substr runs to its end.
  std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
  url.target = authorityEnd == std::string::npos ? "/" : text.substr(authorityEnd);
  if (!url.target.empty() && url.target.front() != '/') url.target = "/" + url.target;
  size_t hash = url.target.find('#');
  if (hash != std::string::npos) url.target.resize(hash);
  // Only the authority is searched; an '@' in the path or query is allowed.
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
    // The last colon is taken, so an unbracketed "::1" leaves a colon in the host and is refused
    // below.
    size_t colon = authority.rfind(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  // Past this check the authority cannot be empty either, which front() below relies on.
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
  // "host:" with nothing after the colon also gets the scheme's port.
  if (portText.empty()) {
    url.port = url.scheme == "https" ? 443 : 80;
  } else if (!parsePort(portText, url.port) || url.port == 0) {
    return Error("invalid URL: bad port \"" + portText + "\"");
  }
  return {};
}

std::string withoutQuery(const std::string& text) { return text.substr(0, text.find_first_of("?#")); }

namespace {

// RFC 3986, 5.2.4.
std::string removeDotSegments(std::string input) {
  // Whole segments move from `input` to `output`, and ".." takes the last one back: "/a/b/../c"
  // puts out "/a" and "/b", drops "/b", then adds "/c" for "/a/c".
  std::string output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0 || input.rfind("/./", 0) == 0) {
      // "/./x" keeps its second slash and becomes "/x".
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      size_t last = output.rfind('/');
      // With nothing left to drop, a further ".." is ignored, so a path cannot climb above the
      // root.
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // A leading slash belongs to the segment, so the search begins behind it; at least one
      // character is taken each time and the loop ends.
      size_t next = input.find('/', input.front() == '/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next);
    }
  }
  return output;
}

// A URL's parts as RFC 3986 names them; `hasAuthority` and `hasQuery` tell
// an empty part from a missing one.
struct Reference {
  std::string scheme, authority, path, query;
  bool hasScheme = false, hasAuthority = false, hasQuery = false;
};

// Parts are cut off from the front and the back in a fixed order, and what remains is the path.
// The fragment goes first, so a ':' or '?' inside it is not taken for a delimiter.
Reference splitReference(std::string text) {
  Reference r;
  text = text.substr(0, text.find('#'));  // the fragment is never sent
  size_t colon = text.find(':');
  if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(text[0])) &&
      std::all_of(text.begin(), text.begin() + static_cast<long>(colon),
                  [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    r.hasScheme = true;
    r.scheme = text.substr(0, colon);
    text.erase(0, colon + 1);
  }
  if (text.rfind("//", 0) == 0) {
    r.hasAuthority = true;
    size_t end = text.find_first_of("/?", 2);
    r.authority = text.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    text.erase(0, end == std::string::npos ? text.size() : end);
  }
  size_t question = text.find('?');
  if (question != std::string::npos) {
    r.hasQuery = true;
    r.query = text.substr(question + 1);
    text.resize(question);
  }
  r.path = text;
  return r;
}

std::string joinReference(const Reference& r) {
  std::string out = r.scheme + ":";
  if (r.hasAuthority) out += "//" + r.authority;
  out += r.path;
  // An empty query keeps its "?", as "/a?" and "/a" are different URLs.
  if (r.hasQuery) out += "?" + r.query;
  return out;
}

}  // namespace

std::string resolveReference(const std::string& base, const std::string& reference) {
  // RFC 3986, 5.2.2, with the fragment dropped.
  Reference b = splitReference(base), r = splitReference(reference), t;
  if (r.hasScheme) {
    t = r;
    t.path = removeDotSegments(r.path);
  } else {
    t.scheme = b.scheme;
    t.hasScheme = true;
    if (r.hasAuthority) {
      t.authority = r.authority;
      t.hasAuthority = true;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
      t.hasQuery = r.hasQuery;
    } else {
      t.authority = b.authority;
      t.hasAuthority = b.hasAuthority;
      if (r.path.empty()) {
        // The base as it is, but without dot segments of its own either.
        t.path = removeDotSegments(b.path);
        // An empty reference keeps the base's query; one with a "?" replaces it, even by an empty
        // one.
        t.query = r.hasQuery ? r.query : b.query;
        t.hasQuery = r.hasQuery || b.hasQuery;
      } else {
        if (r.path.front() == '/') {
          t.path = removeDotSegments(r.path);
        } else if (b.hasAuthority && b.path.empty()) {
          t.path = removeDotSegments("/" + r.path);
        } else {
          size_t slash = b.path.rfind('/');
          // The base's last segment is dropped but its slash kept: "/a/b" and "c" give "/a/c".
          t.path = removeDotSegments((slash == std::string::npos ? "" : b.path.substr(0, slash + 1)) + r.path);
        }
        t.query = r.query;
        t.hasQuery = r.hasQuery;
      }
    }
  }
  if (t.hasAuthority && t.path.empty()) t.path = "/";
  return joinReference(t);
}

namespace {

// "" for a URL without "://", such as "mailto:x", so such a target is not taken for https.
std::string schemeOf(const std::string& url) {
  size_t sep = url.find("://");
  return sep == std::string::npos ? "" : lowerAscii(url.substr(0, sep));
}

}  // namespace

Error redirectTarget(const std::string& from, const std::string& location, std::string& next) {
  // `next` is set even when the redirect is refused; the caller has to look at the error first.
  next = resolveReference(from, location);
  std::string scheme = schemeOf(next);
  // From http, a step up to https or to another scheme passes here; only leaving https is refused.
  if (schemeOf(from) == "https" && scheme != "https") {
    return Error("refusing redirect from https to " + (scheme.empty() ? next : scheme));
  }
  return {};
}

// "[::1]:514" gives host "::1" and port "514". An empty host, as in ":514", is accepted.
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
    // An IPv6 address needs brackets, as its last group could not be told from a port.
    if (out.host.find(':') != std::string::npos) return Error("address " + text + ": too many colons in address");
    portText = text.substr(colon + 1);
  }
  int port = 0;
  if (!parsePort(portText, port)) return Error("address " + text + ": invalid port");
  // The number served only as a check; the port is kept as written.
  out.port = portText;
  return {};
}

std::string queryEscape(const std::string& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a UTF-8 "é" becomes "%C3%A9" and a blank "%20".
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

// "fe80::1" collects fe80 in `head` and 1 in `tail`; six zero groups between them make up the
// eight.
bool parseIPv6(const std::string& text, std::array<uint8_t, 16>& bytes) {
  // Groups before and after a "::", each at most four hex digits; the last
  // one may be a dotted IPv4 address.
  std::vector<uint16_t> head, tail;
  std::vector<uint16_t>* groups = &head;
  bool compressed = false;
  size_t i = 0;
  // A "::" at the start is taken here, as the loop refuses an empty group. "::" alone skips the
  // loop and gives sixteen zero bytes.
  if (text.rfind("::", 0) == 0) {
    compressed = true;
    groups = &tail;
    i = 2;
  }
  while (i < text.size()) {
    size_t end = text.find(':', i);
    std::string group = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (end == std::string::npos && group.find('.') != std::string::npos) {
      std::array<uint8_t, 4> v4;
      if (!parseDottedIPv4(group, v4)) return false;
      groups->push_back(static_cast<uint16_t>(v4[0] << 8 | v4[1]));
      groups->push_back(static_cast<uint16_t>(v4[2] << 8 | v4[3]));
      break;
    }
    if (group.empty() || group.size() > 4 ||
        !std::all_of(group.begin(), group.end(), [](unsigned char c) { return std::isxdigit(c); })) {
      return false;
    }
    // One to four hex digits, as checked above, so stoul cannot throw and the value fits 16 bits.
    groups->push_back(static_cast<uint16_t>(std::stoul(group, nullptr, 16)));
    if (end == std::string::npos) break;
    i = end + 1;
    if (i < text.size() && text[i] == ':') {
      // A second "::" would leave the number of zero groups in each gap open.
      if (compressed) return false;
      compressed = true;
      groups = &tail;
      ++i;
    } else if (i == text.size()) {
      return false;  // a lone ':' at the end
    }
  }
  size_t count = head.size() + tail.size();
  // "::" stands for at least one zero group, so at most seven may be written out; without it there
  // must be exactly eight. This also keeps 8 - tail.size() from wrapping below.
  if (compressed ? count > 7 : count != 8) return false;
  std::vector<uint16_t> all = head;
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  for (size_t g = 0; g < 8; ++g) {
    // High byte first, the order of addresses on the network.
    bytes[2 * g] = static_cast<uint8_t>(all[g] >> 8);
    bytes[2 * g + 1] = static_cast<uint8_t>(all[g] & 0xFF);
  }
  return true;
}

bool parseDottedIPv4(const std::string& text, std::array<uint8_t, 4>& bytes) {
  int parts = 0;
  size_t i = 0;
  // `<=` and not `<`: after a dot at the end, one more turn finds an empty part and refuses
  // "1.2.3.4.".
  while (i <= text.size()) {
    size_t dot = text.find('.', i);
    std::string part = text.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    if (part.empty() || part.size() > 3) return false;
    if (!std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    int value = std::stoi(part);
    // "010" is octal to some readers and refused by inet_pton: one spelling only.
    if (value > 255 || parts == 4 || (part.size() > 1 && part[0] == '0')) return false;
    // `parts` is below 4 here, so the index is in range. On a later failure the bytes already
    // written stay.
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

// Judges the name alone, with no lookup.
bool isLoopbackHost(const std::string& host) {
  std::string h = lowerAscii(host);
  // ".localhost" is ten characters long, so something must stand before the dot.
  if (h == "localhost" || (h.size() > 10 && h.ends_with(".localhost"))) return true;
  if (h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  return isDottedIPv4(h) && h.rfind("127.", 0) == 0;
}

}  // namespace pub
