#pragma once

#include <string>

#include "public/delivery.h"
#include "public/exchange.h"
#include "public/wxmsg.h"

// The WXWork text-message send: the real alert channel of the delivery.
namespace pub {

// A text message to the WXWork user `id` from the application `agentId`: a
// token, then the send, both within `context`. Its error is the outcome's
// err; a refusal carries the service's errcode and errmsg. With a cache,
// the token is fetched only when the cache holds none, and once more when
// the service answers that the kept one is invalid or expired.
AlertOutcome SendWxworkTextToAUser(const ExchangeContext& context, const std::string& id, const std::string& text,
                                   long long agentId, TokenCache* cache = nullptr);

}  // namespace pub
