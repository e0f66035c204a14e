#pragma once

#include <string>

#include "public/error.h"
#include "public/http_client.h"

namespace pub {

struct TokenResult {
  std::string token;
  Error err;
  bool transport = false;  // the service was not reached, or its reply not read
};

// A fresh access token from the token endpoint; nothing is cached.
TokenResult GetWXWorkToken();
// The same, ending by `deadline` (an alert's one limit).
TokenResult requestToken(Deadline deadline);

}  // namespace pub
