#include "public/delivery.h"

#include "public/console.h"
#include "public/env.h"
#include "public/exchange.h"
#include "public/text.h"
#include "public/url.h"
#include "public/wxmsg.h"
#include "public/wxstruct.h"

namespace pub {

namespace {

class Flag {
 public:
  explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;
  ~Flag() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

// One line on standard error per lost record, per alert's outcome, and at
// the run's start and end. Error texts never hold the secret or the token;
// what a server or a program wrote is shown without its control characters.
void traceDelivery(const std::string& line) {
  if (settings().traceDelivery) console::writeErr("asset-collector: " + escapeControls(line) + "\n");
}

void Delivery::traceSummary() const {
  traceDelivery(std::to_string(sent_) + (sent_ == 1 ? " record" : " records") + " sent, " + std::to_string(lost_) +
                " not delivered");
}

void Delivery::sendRecord(const std::string& endpoint, const std::string& message) {
  if (!logDaemon_.valid || logDaemon_.endpoint != endpoint) {
    HostPort hostPort;
    logDaemon_.endpoint = endpoint;
    logDaemon_.resolved = DatagramEndpoint{};
    logDaemon_.resolved.err = splitHostPort(endpoint, hostPort);
    if (!logDaemon_.resolved.err) logDaemon_.resolved = resolveDatagramEndpoint(hostPort);
    logDaemon_.valid = true;
  }
  Error err = logDaemon_.resolved.err ? logDaemon_.resolved.err : sendDatagramTo(logDaemon_.resolved, message);
  if (!err) {
    ++sent_;
    return;
  }
  ++lost_;
  alertUndelivered(err, message);
}

void Delivery::alertUndelivered(const Error& err, const std::string& message) {
  traceDelivery("record not delivered: " + err.text());
  if (alertUnderWay_) return traceDelivery("alert skipped: another alert is under way");
  if (alertsOff_) return traceDelivery("alert skipped: an earlier alert failed");
  try {
    AlertOutcome outcome =
        alert(WxworkAdminUser, "主机名:" + User_computername + "\n错误:" + err.text() + "\n发送数据" + message);
    switch (outcome.kind) {
      case AlertOutcome::Kind::Sent:
        return traceDelivery("alert sent");
      case AlertOutcome::Kind::NotReached:
        return traceDelivery("alert failed: " + outcome.err.text());
      case AlertOutcome::Kind::Refused:
        return traceDelivery("alert refused: " + (outcome.refusal.empty() ? outcome.err.text() : outcome.refusal));
    }
  } catch (...) {
    // Out of memory, say: the record and its alert are lost, the run goes on.
  }
}

AlertOutcome Delivery::alert(const std::string& user, const std::string& text) {
  Flag busy(alertUnderWay_);
  const Deadline deadline = limitFromNow();
  auto notReached = [&](const Error& err) {
    alertsOff_ = true;
    return AlertOutcome{AlertOutcome::Kind::NotReached, err, ""};
  };
  auto refused = [](const Error& err, std::string refusal = "") {
    return AlertOutcome{AlertOutcome::Kind::Refused, err, std::move(refusal)};
  };
  TokenResult token = requestToken(deadline);
  if (token.err) return token.transport ? notReached(token.err) : refused(token.err);
  WxSendMsgText request;
  request.Init();
  request.Touser = user;
  request.Text.Content = text;
  HttpResult reply = exchangeJsonPost(WxworkApiBase + "/cgi-bin/message/send?access_token=" + queryEscape(token.token),
                                      ReParseJson(request), deadline);
  if (reply.err) return notReached(reply.err);
  WxSendMsgRec rec;
  // A reply that is not the service's JSON means the message may not have
  // gone out: that is a failure, not a success. One that is not a JSON
  // object at all (a gateway's error page) means the service was not
  // reached.
  if (ParseJson(reply.body, rec)) {
    ReliedFields check = checkReliedFields(reply.body, {"errcode"}, {});
    if (check.err) {
      Error failed("send reply: " + check.err.text());
      return check.jsonObject ? refused(failed) : notReached(failed);
    }
  }
  if (rec.ErrCode != 0) return refused(Error(rec.ErrMsg), "errcode " + std::to_string(rec.ErrCode) + ": " + rec.ErrMsg);
  return {};
}

Delivery& runDelivery() {
  static Delivery delivery;
  return delivery;
}

void SendLog(const std::string& message) { runDelivery().sendRecord(ServerLogDaemon, message); }

}  // namespace pub
