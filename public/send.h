#pragma once

#include <string>

#include "public/delivery.h"
#include "public/exchange.h"
#include "public/wxmsg.h"

// The WXWork text-message send: the real alert channel of the delivery.
namespace pub {

// The service's refusal for its call limit ("api freq out of limit"): the
// company's calls are spent for a while, and every later alert of the run
// would be refused the same way, at a cost to that shared budget.
constexpr long long ErrcodeCallLimit = 45009;
inline bool callLimitExceeded(const AlertOutcome& outcome) {
  return outcome.kind == AlertOutcome::Kind::Refused && outcome.errcode == ErrcodeCallLimit;
}

// A text message to the WXWork user `id` from the application `agentId`: a
// token, then the send, both within `context`. Its error is the outcome's
// err; a refusal carries the service's errcode and errmsg. With a cache,
// the token is fetched only when the cache holds none, and once more when
// the service answers that the kept one is invalid or expired.
AlertOutcome SendWxworkTextToAUser(const ExchangeContext& context, const std::string& id, const std::string& text,
                                   long long agentId, TokenCache* cache = nullptr);

}  // namespace pub
