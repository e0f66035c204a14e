#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "public/error.h"
#include "public/json.h"
#include "public/log.h"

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

// The codec's logging entries, as the WXWork exchanges use them.

// Decodes into a record with decodeFields(const Json&, T&) -> Error and
// describe(const T&) -> std::string. On failure logs "Parse Json Error";
// the fields decoded so far stay, the others keep their zero values.
template <typename T>
Error ParseJson(std::string_view unmsg, T& target) {
  Json json;
  Error err = parseJsonText(unmsg, json);
  if (!err) err = decodeFields(json, target);
  if (err) LOG("error", "Parse Json Error", err.text() + " " + describe(target));
  return err;
}

// Encodes a value that has a to_json; on failure logs "Json to byte Error"
// and returns no bytes.
template <typename T>
std::string ReParseJson(const T& value) {
  try {
    Json json = value;
    return encodeJson(json);
  } catch (const std::exception& e) {
    std::ostringstream where;
    where << static_cast<const void*>(&value);
    LOG("error", "Json to byte Error", e.what() + std::string(" &") + where.str());
    return {};
  }
}

}  // namespace pub
