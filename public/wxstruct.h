#pragma once

#include <string>
#include <string_view>

#include "public/error.h"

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

  // The defaults of a text message, sent by the application `agentId`
  // (COLLECTOR_WXWORK_AGENTID); the sender fills Touser and Text.
  void Init(long long agentId);
};

struct WxSendMsgRec {
  long long ErrCode = 0;
  std::string ErrMsg;
  std::string Invaliduser;
  std::string Invalidparty;
  std::string Invalidtag;
};

// Field values in order, for error records; the access token is never shown.
std::string describe(const WxToken& token);
std::string describe(const WxSendMsgRec& reply);

// The codec's logging entries, as the WXWork exchanges use them.

// Decodes a reply into its record. On failure logs "Parse Json Error"; the
// fields decoded so far stay, the others keep their zero values.
Error ParseJson(std::string_view unmsg, WxToken& target);
Error ParseJson(std::string_view unmsg, WxSendMsgRec& target);

// The request's JSON body, its fields in their wire order; when it cannot
// be made (out of memory) logs "Json to byte Error" and gives no bytes.
std::string ReParseJson(const WxSendMsgText& value);

}  // namespace pub
