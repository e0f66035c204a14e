#pragma once

#include <map>
#include <string>

#include "public/deadline.h"
#include "public/error.h"
#include "public/record_origin.h"
#include "public/trace.h"

// The run's delivery of records to the log daemon, and its alerts when a
// record cannot be delivered. It reaches both through two small ports: the
// real ones (UDP, the WXWork send) are wired at start-up.
namespace pub {

struct AlertOutcome {
  enum class Kind { Sent, Refused, NotReached };
  Kind kind = Kind::Sent;
  Error err;            // why it was not sent
  std::string refusal;  // "errcode N: errmsg", when the service refused it
  long long errcode = 0;
  // The channel takes no more alerts for the rest of the run, and why (the
  // channel's own rule, e.g. a service's call limit); "" while it does.
  std::string channelClosed;
};

struct DatagramResult {
  Error err;  // the record did not go out
  // err is the log host's refusal of an earlier datagram to the endpoint,
  // reported by this send instead of sending this one.
  bool earlierRefused = false;
};

// Sends encoded records as datagrams to `host:port` endpoints, each over
// one socket kept for the run, and reports the log host's refusals of
// datagrams already sent.
class DatagramPort {
 public:
  virtual ~DatagramPort() = default;
  virtual DatagramResult send(const std::string& endpoint, const std::string& wire) = 0;
  // A refusal of an earlier datagram to `endpoint` reported by `until`
  // (looked for at once when that has passed); none is an empty error.
  virtual Error refusal(const std::string& endpoint, Deadline until) = 0;
};

// Raises one alert to the administrator, all of it over by `deadline`.
// The channel knows its recipient and its own rules; the delivery knows
// only the outcome.
class AlertPort {
 public:
  virtual ~AlertPort() = default;
  virtual AlertOutcome alert(const std::string& text, Deadline deadline) = 0;
};

struct DeliveryLimits {
  long alertSeconds = 30;         // COLLECTOR_HTTP_TIMEOUT: one alert, its token request and send
  Deadline runEnds = NoDeadline;  // no alert once the run's limit is spent
  long runSeconds = 0;            // that limit, for the trace
  // COLLECTOR_REFUSAL_WAIT: after the run's last record, how long after
  // each endpoint's last send a refusal is still looked for.
  long refusalWaitMs = 0;
};

// Each lost record raises at most one alert: none while another is under
// way (an alert's exchanges can write records of their own), none after an
// alert could not reach the service (the next would fail the same way
// after the same wait) or once the channel says it takes no more, and
// none once the run's time is spent. Any other refusal stops nothing.
//
// A datagram that went out may still be refused by the log host (no daemon
// on the port): the refusal is looked for before each send and once more
// at the end (settle). It makes the last record sent to that endpoint not
// delivered, with the usual alert; a record written while an alert was
// under way raises none. A send that reports an earlier refusal instead
// of sending is made once more; no record goes out more than twice.
class Delivery {
 public:
  Delivery(DatagramPort& datagrams, AlertPort& alerts, DeliveryLimits limits, Trace trace);
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Sends one encoded record to the log daemon at `endpoint`; alerts the
  // administrator when it cannot, and drops the record.
  void sendRecord(const std::string& endpoint, const std::string& message, const RecordOrigin& origin = {});
  // After the run's last record: the refusals that arrive within the
  // refusal wait after each endpoint's last send (and the run's limit).
  void settle();
  // One alert, within one limit for its token request, its send and every
  // redirect of both.
  AlertOutcome alert(const std::string& text);
  // With the trace on: how many records were sent and how many were not
  // delivered, as one line at the end of the run.
  void traceSummary() const;

  long sent() const { return sent_; }
  long lost() const { return lost_; }

 private:
  struct Unconfirmed {
    std::string wire;
    RecordOrigin origin;
    bool duringAlert = false;  // written by an alert's own exchanges
    Deadline sentAt;
  };
  void refusedLate(const std::string& endpoint, const Error& err);
  void lost(const Error& err, const std::string& message, const RecordOrigin& origin, bool duringAlert);
  void alertUndelivered(const Error& err, const std::string& message);

  DatagramPort& datagrams_;
  AlertPort& alerts_;
  DeliveryLimits limits_;
  Trace trace_;
  bool alertUnderWay_ = false;
  std::string alertsOff_;  // why no more alerts are raised; "" while they are
  // Per endpoint, the last record sent, until a refusal takes it or the run
  // ends.
  std::map<std::string, Unconfirmed> unconfirmed_;
  long sent_ = 0;
  long lost_ = 0;
};

}  // namespace pub
