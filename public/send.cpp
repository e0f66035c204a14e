#include "public/send.h"

#include "public/env.h"
#include "public/json.h"
#include "public/url.h"
#include "public/wxmsg.h"
#include "public/wxstruct.h"

namespace pub {

namespace {

AlertOutcome notReached(const Error& err) { return {AlertOutcome::Kind::NotReached, err, "", 0, ""}; }
AlertOutcome refused(const Error& err, std::string refusal = "", long long errcode = 0) {
  return {AlertOutcome::Kind::Refused, err, std::move(refusal), errcode, ""};
}

AlertOutcome sendText(const ExchangeContext& context, const std::string& token, const std::string& id,
                      const std::string& text, long long agentId) {
  WxSendMsgText request;
  request.Init(agentId);
  request.Touser = id;
  request.Text.Content = text;
  HttpResult reply = SendPostRequestWithData(WxworkApiBase + "/cgi-bin/message/send?access_token=" + queryEscape(token),
                                             ReParseJson(request), context);
  if (reply.err) return notReached(reply.err);
  WxSendMsgRec rec;
  // A reply that is not the service's JSON means the message may not have
  // gone out: that is a failure, not a success. One that is not a JSON
  // object at all (a gateway's error page) means the service was not
  // reached.
  if (Error err = ParseJson(reply.body, rec)) {
    ReliedFields check = checkReliedFields(reply.body, {"errcode"}, {});
    if (check.err) {
      Error failed("send reply: " + check.err.text());
      return check.jsonObject ? refused(failed) : notReached(failed);
    }
  }
  if (rec.ErrCode != 0) {
    return refused(Error(rec.ErrMsg), "errcode " + std::to_string(rec.ErrCode) + ": " + rec.ErrMsg, rec.ErrCode);
  }
  return {};
}

bool tokenNoLongerGood(const AlertOutcome& outcome) {
  return outcome.kind == AlertOutcome::Kind::Refused &&
         (outcome.errcode == ErrcodeInvalidToken || outcome.errcode == ErrcodeExpiredToken);
}

}  // namespace

AlertOutcome SendWxworkTextToAUser(const ExchangeContext& context, const std::string& id, const std::string& text,
                                   long long agentId, TokenCache* cache) {
  TokenCache own;
  TokenCache& kept = cache ? *cache : own;
  bool fresh = !kept.token;
  for (;;) {
    if (!kept.token) {
      TokenResult token = GetWXWorkToken(context);
      if (token.err) return token.transport ? notReached(token.err) : refused(token.err, "", token.errcode);
      kept.token = std::move(token.token);
    }
    AlertOutcome outcome = sendText(context, *kept.token, id, text, agentId);
    if (!tokenNoLongerGood(outcome)) return outcome;
    kept.token.reset();
    // A token fetched for this very message is not fetched again.
    if (fresh) return outcome;
    fresh = true;
  }
}

}  // namespace pub
