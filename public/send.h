#pragma once

#include <string>

#include "public/delivery.h"
#include "public/error.h"
#include "public/exchange.h"
#include "public/wxstruct.h"

// The library's entry points for HTTP exchanges and the WXWork send, over the
// exchanges and the run's delivery.
namespace pub {

// An exchange with a limit of its own (COLLECTOR_HTTP_TIMEOUT).
HttpResult SendGetRequest(const std::string& link);
HttpResult sendJsonPost(const std::string& link, const std::string& body);

template <typename T>
HttpResult SendPostRequestWithData(const std::string& link, const T& data) {
  return sendJsonPost(link, ReParseJson(data));
}

// One alert through the run's delivery.
Error SendWxworkTextToAUser(const std::string& id, const std::string& text);
Error SendWxworkTextToAdmins(const std::string& text);

}  // namespace pub
