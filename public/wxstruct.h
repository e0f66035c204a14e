#pragma once

#include <string>

#include "public/error.h"
#include "public/json.h"

// Records of the WXWork server API, fields in their wire order.
namespace pub {

struct WxToken {
  long long Errcode = 0;
  std::string Errmsg;
  std::string Access_token;
  long long Expires_in = 0;
};

struct WxSendMsgTextContent {
  std::string Content;
};

struct WxSendMsgText {
  std::string Touser;
  std::string Toparty;
  std::string Totag;
  std::string Msgtype;
  long long Agentid = 0;
  WxSendMsgTextContent Text;
  long long Safe = 0;
  long long Enable_id_trans = 0;
  long long Enable_duplicate_check = 0;
  long long Duplicate_check_interval = 0;

  // The defaults of a text message; the sender fills Touser and Text.
  void Init();
};

struct WxSendMsgRec {
  long long ErrCode = 0;
  std::string ErrMsg;
  std::string Invaliduser;
  std::string Invalidparty;
  std::string Invalidtag;
};

void to_json(Json& json, const WxSendMsgTextContent& content);
void to_json(Json& json, const WxSendMsgText& message);

Error decodeFields(const Json& json, WxToken& token);
Error decodeFields(const Json& json, WxSendMsgRec& reply);
// Field values in order, for error records; the access token is never shown.
std::string describe(const WxToken& token);
std::string describe(const WxSendMsgRec& reply);

}  // namespace pub
