#pragma once

#include <optional>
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
// exchanges.
TokenResult GetWXWorkToken(const ExchangeContext& context);

// The run's access token: the service asks its callers to keep the token
// and reuse it (it lasts two hours), not to ask for one per message.
struct TokenCache {
  std::optional<std::string> token;
};

// The service's answers that a token is no longer good: invalid, expired.
constexpr long long ErrcodeInvalidToken = 40014;
constexpr long long ErrcodeExpiredToken = 42001;

}  // namespace pub
