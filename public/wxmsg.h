#pragma once

#include <string>

#include "public/error.h"
#include "public/exchange.h"

namespace pub {

struct TokenResult {
  std::string token;
  Error err;
  bool transport = false;  // the service was not reached, or its reply not read
  long long errcode = 0;   // the service's refusal, when it refused
};

// A fresh access token from the token endpoint, within the alert's
// exchanges; nothing is cached.
TokenResult GetWXWorkToken(const ExchangeContext& context);

}  // namespace pub
