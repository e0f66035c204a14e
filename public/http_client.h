#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "public/deadline.h"
#include "public/error.h"
#include "public/tls_trust.h"

// One HTTP exchange, without following redirects: the caller decides on
// redirects and proxies so that every back-end behaves the same.
namespace pub {

// The HTTP client's open connections, kept between the exchanges of a run
// (libcurl: one easy handle; WinHTTP: one session and connection), so that
// a token request and the send, and every later alert, share one TLS
// connection while the server keeps it open.
class HttpConnections {
 public:
  HttpConnections();
  ~HttpConnections();
  HttpConnections(const HttpConnections&) = delete;
  HttpConnections& operator=(const HttpConnections&) = delete;

  struct State;  // the platform's handles
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::string contentType;  // for a body
  std::string body;
  std::string proxy;         // "" = direct, unless systemProxy
  bool systemProxy = false;  // no proxy variable applies: the machine's own settings (Windows)
  long connectTimeoutMs = 10000;
  long timeoutMs = 30000;                  // for the whole exchange
  TlsTrust* trust = nullptr;               // none = the system's store
  HttpConnections* connections = nullptr;  // none = a connection of its own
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
