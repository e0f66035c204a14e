/*
 * Sends records and counts each as sent or lost; a lost one may lead to an alert to the
 * administrator. The checks before an alert rest on state that earlier alerts leave behind: a flag
 * while one is running and a reason once they are turned off. Failures end in the trace and are
 * not returned to the sender of the record.
 */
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

void Delivery::sendRecord(const std::string& endpoint, const std::string& message) {
  Error err = datagrams_.send(endpoint, message);
  if (!err) {
    ++sent_;
    return;
  }
  ++lost_;
  alertUndelivered(err, message);
}

// Error texts never hold the secret or the token.
void Delivery::alertUndelivered(const Error& err, const std::string& message) {
  trace_("record not delivered: " + err.text());
  // Reached when sending the alert itself loses a record: that record is counted as lost, but
  // starts no alert inside the alert.
  if (alertUnderWay_) return trace_("alert skipped: another alert is under way");
  if (passed(limits_.runEnds)) {
    return trace_("alert skipped: the run's limit of " + std::to_string(limits_.runSeconds) + " s is spent");
  }
  if (!alertsOff_.empty()) return trace_("alert skipped: " + alertsOff_);
  try {
    AlertOutcome outcome =
        alert(WxworkAdminUser, "主机名:" + User_computername + "\n错误:" + err.text() + "\n发送数据" + message);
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

AlertOutcome Delivery::alert(const std::string& user, const std::string& text) {
  Flag busy(alertUnderWay_);
  // With 30 s per alert and 10 s left of the run, the alert gets 10 s.
  AlertOutcome outcome = alerts_.alert(user, text, earlier(secondsFromNow(limits_.alertSeconds), limits_.runEnds));
  // Only alertUndelivered looks at this reason; a direct call of alert still goes out. Nothing
  // clears it again.
  if (outcome.kind == AlertOutcome::Kind::NotReached) alertsOff_ = "an earlier alert failed";
  if (callLimitExceeded(outcome)) alertsOff_ = "the service's call limit is exceeded (errcode 45009)";
  return outcome;
}

}  // namespace pub
