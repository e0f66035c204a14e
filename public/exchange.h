#pragma once

#include <string>

#include "public/error.h"
#include "public/http_client.h"
#include "public/proxy.h"

// HTTP exchanges as the WXWork requests make them: over the one-exchange
// client, with redirects followed and the proxy chosen here.
namespace pub {

struct HttpResult {
  std::string body;
  Error err;  // the service was not reached, or its reply not read
};

// What the exchanges of one alert share.
struct ExchangeContext {
  Deadline deadline = NoDeadline;          // every exchange and redirect is over by then
  long connectTimeoutMs = 10000;           // each connection within it
  ProxyEnv proxy;                          // HTTP(S)_PROXY and NO_PROXY
  TlsTrust* trust = nullptr;               // the CA file, read once per run; none = the system's store
  HttpConnections* connections = nullptr;  // the run's kept connections; none = one per exchange
};

// A GET of `link`, its redirects followed (at most 10).
HttpResult SendGetRequest(const std::string& link, const ExchangeContext& context);
// A POST of the JSON text `json` (ReParseJson of a record) to `link`, as
// "application/json; charset=utf-8", its redirects followed.
HttpResult SendPostRequestWithData(const std::string& link, const std::string& json, const ExchangeContext& context);

}  // namespace pub
