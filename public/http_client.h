#pragma once

#include <cstddef>
#include <string>

#include "public/deadline.h"
#include "public/error.h"
#include "public/tls_trust.h"

// One HTTP exchange, without following redirects: the caller decides on
// redirects and proxies so that every back-end behaves the same.
namespace pub {

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::string contentType;  // for a body
  std::string body;
  std::string proxy;         // "" = direct, unless systemProxy
  bool systemProxy = false;  // no proxy variable applies: the machine's own settings (Windows)
  long connectTimeoutMs = 10000;
  long timeoutMs = 30000;     // for the whole exchange
  TlsTrust* trust = nullptr;  // none = the system's store
};

struct HttpReply {
  int status = 0;
  std::string location;  // of a redirect
  std::string body;
  Error err;  // a transport failure; its text never shows the query
};

// A reply body beyond this ends the exchange as a failure.
constexpr size_t MaxReplyBody = size_t{1} << 20;
inline const char* const ReplyTooLarge = "reply larger than 1 MiB";

HttpReply performHttpExchange(const HttpRequest& request);

}  // namespace pub
