#include "public/send.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "public/console.h"
#include "public/env.h"
#include "public/http_client.h"
#include "public/log.h"
#include "public/proxy.h"
#include "public/text.h"
#include "public/udp.h"
#include "public/wxmsg.h"
#include "public/wxstruct.h"

namespace pub {

namespace {

using Clock = std::chrono::steady_clock;

// An alert's exchanges can write records of their own; while one is under
// way, a record that cannot be delivered is dropped without another alert,
// so one lost record costs at most one alert.
bool alertInProgress = false;
// Once an alert could not reach the service, the next would fail the same
// way after the same wait: later lost records of the run raise none.
bool alertTransportFailed = false;
// One limit for a whole alert: the token request, the send and every
// redirect of both. Outside an alert, each exchange has a limit of its own.
std::optional<Clock::time_point> alertDeadline;

// The log daemon's address, looked up on first use and kept for the run,
// a failed lookup too: a resolver that does not answer costs its wait once.
struct ResolvedLogDaemon {
  std::string endpoint;
  DatagramEndpoint resolved;
  bool valid = false;
} logDaemon;

class Flag {
 public:
  explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;
  ~Flag() { flag_ = false; }

 private:
  bool& flag_;
};

class AlertDeadline {
 public:
  AlertDeadline() : owner_(!alertDeadline) {
    if (owner_) alertDeadline = Clock::now() + std::chrono::seconds(HttpTimeoutSeconds);
  }
  AlertDeadline(const AlertDeadline&) = delete;
  AlertDeadline& operator=(const AlertDeadline&) = delete;
  ~AlertDeadline() {
    if (owner_) alertDeadline.reset();
  }

 private:
  bool owner_;
};

// The service's own refusal of the last send, with its errcode, for the
// trace (the error value carries the errmsg alone).
std::string lastSendRefusal;

// With COLLECTOR_TRACE, one line on standard error per lost record and per
// alert's outcome. Error texts never hold the secret or the token.
void trace(const std::string& line) {
  if (TraceDelivery) console::writeErr("asset-collector: " + line + "\n");
}

void alertUndelivered(const Error& err, const std::string& message) {
  trace("record not delivered: " + err.text());
  if (alertInProgress) return trace("alert skipped: another alert is under way");
  if (alertTransportFailed) return trace("alert skipped: an earlier alert failed");
  Flag busy(alertInProgress);
  try {
    lastSendRefusal.clear();
    Error sent = SendWxworkTextToAUser(WxworkAdminUser,
                                       "主机名:" + User_computername + "\n错误:" + err.text() + "\n发送数据" + message);
    if (!sent) {
      trace("alert sent");
    } else if (alertTransportFailed) {
      trace("alert failed: " + sent.text());
    } else {
      trace("alert refused: " + (lastSendRefusal.empty() ? sent.text() : lastSendRefusal));
    }
  } catch (...) {
    // Out of memory, say: the record and its alert are lost, the run goes on.
  }
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long millisecondsLeft(Clock::time_point deadline) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

HttpResult exchange(HttpRequest request) {
  const int maxRedirects = 10;
  const Clock::time_point deadline =
      alertDeadline ? *alertDeadline : Clock::now() + std::chrono::seconds(HttpTimeoutSeconds);
  request.caFile = CaFile;
  for (int redirects = 0;; ++redirects) {
    auto failed = [&](const std::string& why) {
      return HttpResult{"", Error(request.method + " " + withoutQuery(request.url) + ": " + why)};
    };
    Url url;
    Error err = parseUrl(request.url, url);
    if (err) return failed(err.text());
    long left = millisecondsLeft(deadline);
    if (left <= 0) return failed("the exchange timed out");
    request.timeoutMs = left;
    request.connectTimeoutMs = std::min(HttpConnectTimeoutSeconds * 1000, left);
    request.proxy = chooseProxy(Env_Proxy, url);
    request.systemProxy = request.proxy.empty() && useSystemProxy(Env_Proxy, url);
    HttpReply reply = performHttpExchange(request);
    if (reply.err) return failed(reply.err.text());
    if (!isRedirect(reply.status) || reply.location.empty()) return {std::move(reply.body), {}};
    if (redirects == maxRedirects) return failed("stopped after 10 redirects");
    std::string next;
    if (Error refused = redirectTarget(request.url, reply.location, next)) return failed(refused.text());
    request.url = next;
    if (reply.status != 307 && reply.status != 308 && request.method == "POST") {
      request.method = "GET";
      request.body.clear();
      request.contentType.clear();
    }
  }
}

}  // namespace

void SendLog(const std::string& message) {
  if (!logDaemon.valid || logDaemon.endpoint != ServerLogDaemon) {
    HostPort endpoint;
    logDaemon.endpoint = ServerLogDaemon;
    logDaemon.resolved = DatagramEndpoint{};
    logDaemon.resolved.err = splitHostPort(ServerLogDaemon, endpoint);
    if (!logDaemon.resolved.err) logDaemon.resolved = resolveDatagramEndpoint(endpoint);
    logDaemon.valid = true;
  }
  Error err = logDaemon.resolved.err ? logDaemon.resolved.err : sendDatagramTo(logDaemon.resolved, message);
  if (err) alertUndelivered(err, message);
}

void resetDeliveryState() {
  alertTransportFailed = false;
  logDaemon = ResolvedLogDaemon{};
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
  AlertDeadline deadline;
  TokenResult token = GetWXWorkToken();
  if (token.transport) alertTransportFailed = true;
  if (token.err) return token.err;
  WxSendMsgText request;
  request.Init();
  request.Touser = id;
  request.Text.Content = text;
  HttpResult reply = SendPostRequestWithData(
      WxworkApiBase + "/cgi-bin/message/send?access_token=" + queryEscape(token.token), request);
  if (reply.err) {
    alertTransportFailed = true;
    return reply.err;
  }
  WxSendMsgRec rec;
  // A reply that is not the service's JSON means the message may not have
  // gone out: that is a failure, not a success.
  if (ParseJson(reply.body, rec)) {
    Error err = checkReliedFields(reply.body, {"errcode"}, {});
    if (err) return Error("send reply: " + err.text());
  }
  if (rec.ErrCode != 0) {
    lastSendRefusal = "errcode " + std::to_string(rec.ErrCode) + ": " + rec.ErrMsg;
    return Error(rec.ErrMsg);
  }
  return {};
}

Error SendWxworkTextToAdmins(const std::string& text) { return SendWxworkTextToAUser(WxworkAdminUser, text); }

}  // namespace pub
