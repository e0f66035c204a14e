#include "public/wxmsg.h"

#include "public/env.h"
#include "public/json.h"
#include "public/log.h"
#include "public/text.h"
#include "public/url.h"
#include "public/wxstruct.h"

namespace pub {

TokenResult GetWXWorkToken(const ExchangeContext& context) {
  // The corp secret travels in the query: never over plain HTTP.
  if (lowerAscii(WxworkApiBase).rfind("https://", 0) != 0)
    return {"", Error("the WXWork API base (COLLECTOR_WXWORK_API_BASE) must be https"), true};
  HttpResult reply = SendGetRequest(WxworkApiBase + "/cgi-bin/gettoken?corpid=" + queryEscape(WxworkCorid) +
                                        "&corpsecret=" + queryEscape(WxworkCorpSecret),
                                    context);
  if (reply.err) return {"", reply.err, true};
  WxToken token;
  // A field the system does not rely on, of another type, is logged by
  // ParseJson and does not sink the alert.
  if (Error err = ParseJson(reply.body, token)) {
    ReliedFields check = checkReliedFields(reply.body, {"errcode"}, {"access_token"});
    // Not a JSON object at all (a gateway's error page): the service was
    // not reached.
    if (check.err) return {"", Error("gettoken reply: " + check.err.text()), !check.jsonObject};
  }
  if (token.Errcode != 0) {
    std::string text = "gettoken errcode " + std::to_string(token.Errcode) + ": " + token.Errmsg;
    LOG("error", "", text);
    return {"", Error(text), false, token.Errcode};
  }
  return {token.Access_token, {}};
}

}  // namespace pub
