#include "public/delivery.h"

#include "public/env.h"

namespace pub {

namespace {

// Holds the flag true for a scope and clears it on every way out, a throw from the alert port
// included; otherwise one exception would block the alerts for all later lost records.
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

Delivery::Delivery(DatagramPort& datagrams, AlertPort& alerts, DeliveryLimits limits, Trace trace)
    : datagrams_(datagrams), alerts_(alerts), limits_(limits), trace_(std::move(trace)) {}

void Delivery::traceSummary() const {
  if (!trace_.on()) return;
  trace_(std::to_string(sent_) + (sent_ == 1 ? " record" : " records") + " sent, " + std::to_string(lost_) +
         " not delivered");
}

void Delivery::sendRecord(const std::string& endpoint, const std::string& message, const RecordOrigin& origin) {
  if (Error refused = datagrams_.refusal(endpoint, Clock::now())) refusedLate(endpoint, refused);
  DatagramResult result = datagrams_.send(endpoint, message);
  if (result.earlierRefused) {
    // The send took an earlier datagram's refusal instead of going out:
    // that record is the lost one, and this one is sent once more.
    refusedLate(endpoint, result.err);
    result = datagrams_.send(endpoint, message);
  }
  if (!result.err) {
    ++sent_;
    unconfirmed_[endpoint] = {message, origin, alertUnderWay_, Clock::now()};
    return;
  }
  ++lost_;
  lost(result.err, message, origin, alertUnderWay_);
}

void Delivery::settle() {
  // An alert raised here can write records of its own: they are looked
  // at too, and raise none.
  while (!unconfirmed_.empty()) {
    auto last = unconfirmed_.begin();
    std::string endpoint = last->first;
    Deadline until = earlier(last->second.sentAt + std::chrono::milliseconds(limits_.refusalWaitMs), limits_.runEnds);
    if (Error refused = datagrams_.refusal(endpoint, until)) {
      refusedLate(endpoint, refused);
    } else {
      unconfirmed_.erase(endpoint);
    }
  }
}

void Delivery::refusedLate(const std::string& endpoint, const Error& err) {
  auto found = unconfirmed_.find(endpoint);
  if (found == unconfirmed_.end()) {
    // Its record was already counted: two answers to one record, or one
    // to a record the end already looked at.
    return trace_("a refusal with no record left to count: " + err.text());
  }
  Unconfirmed record = std::move(found->second);
  unconfirmed_.erase(found);
  --sent_;
  ++lost_;
  lost(err, record.wire, record.origin, record.duringAlert);
}

void Delivery::lost(const Error& err, const std::string& message, const RecordOrigin& origin, bool duringAlert) {
  std::string which;
  if (!origin.msgType.empty() || !origin.writer.empty()) {
    which = " (" + recordLabel(origin) + (duringAlert ? "; written by an alert" : "") + ")";
  } else if (duringAlert) {
    which = " (written by an alert)";
  }
  trace_("record not delivered" + which + ": " + err.text());
  if (duringAlert && !alertUnderWay_) return trace_("alert skipped: an alert wrote the record");
  alertUndelivered(err, message);
}

// Error texts never hold the secret or the token.
void Delivery::alertUndelivered(const Error& err, const std::string& message) {
  if (alertUnderWay_) return trace_("alert skipped: another alert is under way");
  if (passed(limits_.runEnds)) {
    return trace_("alert skipped: the run's limit of " + std::to_string(limits_.runSeconds) + " s is spent");
  }
  if (!alertsOff_.empty()) return trace_("alert skipped: " + alertsOff_);
  try {
    AlertOutcome outcome = alert("主机名:" + User_computername + "\n错误:" + err.text() + "\n发送数据" + message);
    switch (outcome.kind) {
      case AlertOutcome::Kind::Sent:
        return trace_("alert sent");
      case AlertOutcome::Kind::NotReached:
        return trace_("alert failed: " + outcome.err.text());
      case AlertOutcome::Kind::Refused:
        return trace_("alert refused: " + (outcome.refusal.empty() ? outcome.err.text() : outcome.refusal));
    }
  } catch (...) {
    // Out of memory, say: the record and its alert are lost, the run goes on.
  }
}

AlertOutcome Delivery::alert(const std::string& text) {
  Flag busy(alertUnderWay_);
  AlertOutcome outcome = alerts_.alert(text, earlier(secondsFromNow(limits_.alertSeconds), limits_.runEnds));
  if (outcome.kind == AlertOutcome::Kind::NotReached) alertsOff_ = "an earlier alert failed";
  if (!outcome.channelClosed.empty()) alertsOff_ = outcome.channelClosed;
  return outcome;
}

}  // namespace pub
