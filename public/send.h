#pragma once

#include <string>

#include "public/error.h"
#include "public/json.h"

namespace pub {

// Sends one encoded record to ServerLogDaemon; alerts the administrator
// when it cannot, and drops the record.
// The log daemon's address is looked up once per run (and per endpoint);
// after an alert fails for a transport reason, later lost records raise
// none.
void SendLog(const std::string& message);
// Forgets the looked-up address and a failed alert, as at the start of a
// run (for tests).
void resetDeliveryState();

struct HttpResult {
  std::string body;
  Error err;  // the service was not reached, or its reply not read
};

HttpResult SendGetRequest(const std::string& link);
HttpResult sendJsonPost(const std::string& link, const std::string& body);

template <typename T>
HttpResult SendPostRequestWithData(const std::string& link, const T& data) {
  return sendJsonPost(link, ReParseJson(data));
}

Error SendWxworkTextToAUser(const std::string& id, const std::string& text);
Error SendWxworkTextToAdmins(const std::string& text);

}  // namespace pub
