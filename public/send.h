#pragma once

#include <string>

#include "public/error.h"
#include "public/json.h"

namespace pub {

// Sends one encoded record to ServerLogDaemon; alerts the administrator
// when it cannot, and drops the record.
void SendLog(const std::string& message);

struct HttpResult {
  std::string body;
  Error err;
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
