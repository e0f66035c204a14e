#pragma once

#include <string>

#include "public/error.h"
#include "public/http_client.h"

// HTTP exchanges as the WXWork requests make them: over the one-exchange
// client, with redirects followed and the proxy chosen here.
namespace pub {

struct HttpResult {
  std::string body;
  Error err;  // the service was not reached, or its reply not read
};

// The deadline of one exchange, or of a whole alert, started now
// (COLLECTOR_HTTP_TIMEOUT).
Deadline limitFromNow();

// One exchange, its redirects followed, ending by `deadline`.
HttpResult exchangeGet(const std::string& link, Deadline deadline);
HttpResult exchangeJsonPost(const std::string& link, const std::string& body, Deadline deadline);

}  // namespace pub
