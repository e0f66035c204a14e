#include "public/wxstruct.h"

#include "public/env.h"

namespace pub {

void WxSendMsgText::Init() {
  Msgtype = "text";
  Agentid = settings().wxworkAgentId;
  Safe = 0;
  Enable_id_trans = 0;
  Enable_duplicate_check = 0;
  Duplicate_check_interval = 1800;
}

void to_json(Json& json, const WxSendMsgTextContent& content) { json = Json{{"content", content.Content}}; }

void to_json(Json& json, const WxSendMsgText& message) {
  json = Json::object();
  json["touser"] = message.Touser;
  json["toparty"] = message.Toparty;
  json["totag"] = message.Totag;
  json["msgtype"] = message.Msgtype;
  json["agentid"] = message.Agentid;
  json["text"] = message.Text;
  json["safe"] = message.Safe;
  json["enable_id_trans"] = message.Enable_id_trans;
  json["enable_duplicate_check"] = message.Enable_duplicate_check;
  json["duplicate_check_interval"] = message.Duplicate_check_interval;
}

Error decodeFields(const Json& json, WxToken& token) {
  Error err = expectObject(json, "WxToken");
  if (err) return err;
  readField(json, "errcode", token.Errcode, err);
  readField(json, "errmsg", token.Errmsg, err);
  readField(json, "access_token", token.Access_token, err);
  readField(json, "expires_in", token.Expires_in, err);
  return err;
}

Error decodeFields(const Json& json, WxSendMsgRec& reply) {
  Error err = expectObject(json, "WxSendMsgRec");
  if (err) return err;
  readField(json, "errcode", reply.ErrCode, err);
  readField(json, "errmsg", reply.ErrMsg, err);
  readField(json, "invaliduser", reply.Invaliduser, err);
  readField(json, "invalidparty", reply.Invalidparty, err);
  readField(json, "invalidtag", reply.Invalidtag, err);
  return err;
}

namespace {

// Go-style "{a b c}" of field values.
std::string fieldValues(std::initializer_list<std::string> values) {
  std::string text = "{";
  bool first = true;
  for (const std::string& value : values) {
    if (!first) text += ' ';
    first = false;
    text += value;
  }
  text += '}';
  return text;
}

}  // namespace

std::string describe(const WxToken& token) {
  return fieldValues({std::to_string(token.Errcode), token.Errmsg, token.Access_token.empty() ? "" : "[hidden]",
                      std::to_string(token.Expires_in)});
}

std::string describe(const WxSendMsgRec& reply) {
  return fieldValues(
      {std::to_string(reply.ErrCode), reply.ErrMsg, reply.Invaliduser, reply.Invalidparty, reply.Invalidtag});
}

}  // namespace pub
