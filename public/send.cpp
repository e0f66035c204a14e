#include "public/send.h"

#include "public/env.h"
#include "public/http_client.h"
#include "public/log.h"
#include "public/proxy.h"
#include "public/udp.h"
#include "public/wxmsg.h"
#include "public/wxstruct.h"

namespace pub {

namespace {

// An alert's exchanges can write records of their own; while one is under
// way, a record that cannot be delivered is dropped without another alert,
// so one lost record costs at most one alert.
bool alertInProgress = false;

void alertUndelivered(const Error& err, const std::string& message) {
  if (alertInProgress) return;
  alertInProgress = true;
  SendWxworkTextToAUser(WxworkAdminUser,
                        "主机名:" + User_computername + "\n错误:" + err.text() + "\n发送数据" + message);
  alertInProgress = false;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpResult exchange(HttpRequest request) {
  const int maxRedirects = 10;
  request.connectTimeoutSeconds = HttpConnectTimeoutSeconds;
  request.timeoutSeconds = HttpTimeoutSeconds;
  request.caFile = CaFile;
  for (int redirects = 0;; ++redirects) {
    Url url;
    Error err = parseUrl(request.url, url);
    if (err) return {"", Error(request.method + " " + withoutQuery(request.url) + ": " + err.text())};
    request.proxy = chooseProxy(Env_Proxy, url);
    HttpReply reply = performHttpExchange(request);
    if (reply.err) return {"", Error(request.method + " " + withoutQuery(request.url) + ": " + reply.err.text())};
    if (!isRedirect(reply.status) || reply.location.empty()) return {std::move(reply.body), {}};
    if (redirects == maxRedirects) {
      return {"", Error(request.method + " " + withoutQuery(request.url) + ": stopped after 10 redirects")};
    }
    request.url = resolveReference(request.url, reply.location);
    if (reply.status != 307 && reply.status != 308 && request.method == "POST") {
      request.method = "GET";
      request.body.clear();
      request.contentType.clear();
    }
  }
}

}  // namespace

void SendLog(const std::string& message) {
  HostPort endpoint;
  Error err = splitHostPort(ServerLogDaemon, endpoint);
  if (!err) err = sendDatagram(endpoint, message);
  if (err) alertUndelivered(err, message);
}

HttpResult SendGetRequest(const std::string& link) {
  HttpRequest request;
  request.method = "GET";
  request.url = link;
  return exchange(std::move(request));
}

HttpResult sendJsonPost(const std::string& link, const std::string& body) {
  HttpRequest request;
  request.method = "POST";
  request.url = link;
  request.contentType = "application/json; charset=utf-8";
  request.body = body;
  return exchange(std::move(request));
}

Error SendWxworkTextToAUser(const std::string& id, const std::string& text) {
  TokenResult token = GetWXWorkToken();
  if (token.err) return token.err;
  WxSendMsgText request;
  request.Init();
  request.Touser = id;
  request.Text.Content = text;
  HttpResult reply = SendPostRequestWithData(
      WxworkApiBase + "/cgi-bin/message/send?access_token=" + queryEscape(token.token), request);
  if (reply.err) return reply.err;
  WxSendMsgRec rec;
  // A reply that is not the service's JSON means the message may not have
  // gone out: that is a failure, not a success.
  Error err = ParseJson(reply.body, rec);
  if (err) return Error("send reply: " + err.text());
  if (rec.ErrCode != 0) return Error(rec.ErrMsg);
  return {};
}

Error SendWxworkTextToAdmins(const std::string& text) { return SendWxworkTextToAUser(WxworkAdminUser, text); }

}  // namespace pub
