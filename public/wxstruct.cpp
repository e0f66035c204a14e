/*
 * Turns the service's JSON replies into records and a message into its JSON body. Both ParseJson
 * overloads go through one template, which parses, decodes the fields and, on failure, logs the
 * error with whatever the record then holds. describe() renders that state for the log and masks
 * the access token.
 */
#include "public/wxstruct.h"

#include <sstream>

#include "public/json.h"
#include "public/log.h"

namespace pub {

// Leaves the recipients and the text alone, so a sender may fill them before or after this call.
void WxSendMsgText::Init(long long agentId) {
  Msgtype = "text";
  Agentid = agentId;
  Safe = 0;
  Enable_id_trans = 0;
  Enable_duplicate_check = 0;
  Duplicate_check_interval = 1800;
}

namespace {

Error decodeFields(const JsonReader& json, WxToken& token) {
  Error err = json.expectObject("WxToken");
  if (err) return err;
  // One err is handed through all the reads and returned at the end; a reply that is not an object
  // has already returned above, with the record untouched.
  json.readField("errcode", token.Errcode, err);
  json.readField("errmsg", token.Errmsg, err);
  json.readField("access_token", token.Access_token, err);
  json.readField("expires_in", token.Expires_in, err);
  return err;
}

Error decodeFields(const JsonReader& json, WxSendMsgRec& reply) {
  Error err = json.expectObject("WxSendMsgRec");
  if (err) return err;
  json.readField("errcode", reply.ErrCode, err);
  json.readField("errmsg", reply.ErrMsg, err);
  json.readField("invaliduser", reply.Invaliduser, err);
  json.readField("invalidparty", reply.Invalidparty, err);
  json.readField("invalidtag", reply.Invalidtag, err);
  return err;
}

// The record of a reply that did not decode is written by ParseJson
// itself: `site` is its place.
template <typename T>
Error decodeReply(std::string_view unmsg, T& target, const LogSite& site) {
  // decodeFields is chosen by the record's type. Its overloads sit in an unnamed namespace, where
  // argument-dependent lookup does not find them, so a new one must be declared above this
  // template.
  JsonReader json;
  Error err = json.parse(unmsg);
  if (!err) err = decodeFields(json, target);
  if (err) LOG(site, "Parse Json Error", err.text() + " " + describe(target));
  return err;
}

// Go-style "{a b c}" of field values.
std::string fieldValues(std::initializer_list<std::string> values) {
  std::string text = "{";
  bool first = true;
  for (const std::string& value : values) {
    // An empty value still gets its blank, so positions stay countable: "0", "ok", "" and "7200"
    // give "{0 ok  7200}".
    if (!first) text += ' ';
    first = false;
    text += value;
  }
  text += '}';
  return text;
}

}  // namespace

Error ParseJson(std::string_view unmsg, WxToken& target) { return decodeReply(unmsg, target, LogSite("error")); }

Error ParseJson(std::string_view unmsg, WxSendMsgRec& target) { return decodeReply(unmsg, target, LogSite("error")); }

std::string ReParseJson(const WxSendMsgText& value) {
  try {
    return JsonObjectWriter()
        .field("touser", value.Touser)
        .field("toparty", value.Toparty)
        .field("totag", value.Totag)
        .field("msgtype", value.Msgtype)
        .field("agentid", value.Agentid)
        .field("text", JsonObjectWriter().field("content", value.Text.Content))
        .field("safe", value.Safe)
        .field("enable_id_trans", value.Enable_id_trans)
        .field("enable_duplicate_check", value.Enable_duplicate_check)
        .field("duplicate_check_interval", value.Duplicate_check_interval)
        .text();
  } catch (const std::exception& e) {
    std::ostringstream where;
    where << static_cast<const void*>(&value);
    LOG("error", "Json to byte Error", e.what() + std::string(" &") + where.str());
    return {};
  }
}

std::string describe(const WxToken& token) {
  // A received token shows as [hidden] and an absent one as nothing, so the record still tells the
  // two apart.
  return fieldValues({std::to_string(token.Errcode), token.Errmsg, token.Access_token.empty() ? "" : "[hidden]",
                      std::to_string(token.Expires_in)});
}

std::string describe(const WxSendMsgRec& reply) {
  return fieldValues(
      {std::to_string(reply.ErrCode), reply.ErrMsg, reply.Invaliduser, reply.Invalidparty, reply.Invalidtag});
}

}  // namespace pub
