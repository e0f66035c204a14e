#include "public/wxmsg.h"

#include "public/env.h"
#include "public/log.h"
#include "public/send.h"
#include "public/url.h"
#include "public/wxstruct.h"

namespace pub {

TokenResult GetWXWorkToken() {
  HttpResult reply = SendGetRequest(WxworkApiBase + "/cgi-bin/gettoken?corpid=" + queryEscape(WxworkCorid) +
                                    "&corpsecret=" + queryEscape(WxworkCorpSecret));
  if (reply.err) return {"", reply.err};
  WxToken token;
  Error err = ParseJson(reply.body, token);
  if (err) return {"", Error("gettoken reply: " + err.text())};
  if (token.Errcode != 0) {
    std::string text = "gettoken errcode " + std::to_string(token.Errcode) + ": " + token.Errmsg;
    LOG("error", "", text);
    return {"", Error(text)};
  }
  return {token.Access_token, {}};
}

}  // namespace pub
