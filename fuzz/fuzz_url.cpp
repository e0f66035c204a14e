// URLs chosen by others: a parsed URL written out again parses to itself;
// a redirect from https never leads to a URL the client would send on
// another scheme; nothing the client would send carries user information;
// a resolved redirect target holds no fragment and, in its path, no dot
// segment (RFC 3986, 5.2). IPv6 text is read without a fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "public/url.h"

namespace {

std::string serialise(const pub::Url& url) {
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  return url.scheme + "://" + host + ":" + std::to_string(url.port) + url.target;
}

bool same(const pub::Url& a, const pub::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.target == b.target;
}

// The authority as the client would send it: after "://", up to the path,
// query or fragment.
std::string authorityOf(const std::string& text) {
  size_t start = text.find("://") + 3;
  return text.substr(start, text.find_first_of("/?#", start) - start);
}

void checkParses(const std::string& text) {
  pub::Url url;
  if (pub::parseUrl(text, url)) return;
  if (url.scheme != "http" && url.scheme != "https") std::abort();
  if (url.target.empty() || url.target.front() != '/') std::abort();
  if (authorityOf(text).find('@') != std::string::npos) std::abort();
  pub::Url again;
  if (pub::parseUrl(serialise(url), again) || !same(url, again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string base = in.ConsumeRandomLengthString(256);
  std::string location = in.ConsumeRemainingBytesAsString();
  checkParses(base);
  checkParses(location);
  for (const std::string& from : {"https://" + base, base}) {
    std::string next;
    pub::Error refused = pub::redirectTarget(from, location, next);
    pub::Url fromUrl, nextUrl;
    bool fromHttps = !pub::parseUrl(from, fromUrl) && fromUrl.scheme == "https";
    if (!refused && fromHttps && !pub::parseUrl(next, nextUrl) && nextUrl.scheme != "https") std::abort();
    if (!refused) checkParses(next);
    pub::Url resolved;
    if (!refused && !pub::parseUrl(next, resolved)) {
      std::string path = resolved.target.substr(0, resolved.target.find('?'));
      if (next.find('#') != std::string::npos) std::abort();
      if (path.find("/./") != std::string::npos || path.find("/../") != std::string::npos) std::abort();
      if (path.ends_with("/.") || path.ends_with("/..")) std::abort();
    }
  }
  std::array<uint8_t, 16> bytes;
  pub::parseIPv6(location, bytes);
  return 0;
}
