#pragma once

#include <string>

#include "public/deadline.h"
#include "public/error.h"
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
};

// Sends one encoded record as one datagram to a `host:port` endpoint.
class DatagramPort {
 public:
  virtual ~DatagramPort() = default;
  virtual Error send(const std::string& endpoint, const std::string& wire) = 0;
};

// Raises one alert to a WXWork user, all of it over by `deadline`.
class AlertPort {
 public:
  virtual ~AlertPort() = default;
  virtual AlertOutcome alert(const std::string& user, const std::string& text, Deadline deadline) = 0;
};

// The service's refusal for its call limit ("api freq out of limit"): the
// company's calls are spent for a while, and every later alert of the run
// would be refused the same way, at a cost to that shared budget.
constexpr long long ErrcodeCallLimit = 45009;
inline bool callLimitExceeded(const AlertOutcome& outcome) {
  return outcome.kind == AlertOutcome::Kind::Refused && outcome.errcode == ErrcodeCallLimit;
}

struct DeliveryLimits {
  long alertSeconds = 30;         // COLLECTOR_HTTP_TIMEOUT: one alert, its token request and send
  Deadline runEnds = NoDeadline;  // no alert once the run's limit is spent
  long runSeconds = 0;            // that limit, for the trace
};

// Each lost record raises at most one alert: none while another is under
// way (an alert's exchanges can write records of their own), none after an
// alert could not reach the service (the next would fail the same way
// after the same wait) or was refused for the service's call limit, and
// none once the run's time is spent. Any other refusal stops nothing.
class Delivery {
 public:
  Delivery(DatagramPort& datagrams, AlertPort& alerts, DeliveryLimits limits, Trace trace);
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

  // Sends one encoded record to the log daemon at `endpoint`; alerts the
  // administrator when it cannot, and drops the record.
  void sendRecord(const std::string& endpoint, const std::string& message);
  // One alert, within one limit for its token request, its send and every
  // redirect of both.
  AlertOutcome alert(const std::string& user, const std::string& text);
  // With the trace on: how many records were sent and how many were not
  // delivered, as one line at the end of the run.
  void traceSummary() const;

  long sent() const { return sent_; }
  long lost() const { return lost_; }

 private:
  void alertUndelivered(const Error& err, const std::string& message);

  DatagramPort& datagrams_;
  AlertPort& alerts_;
  DeliveryLimits limits_;
  Trace trace_;
  bool alertUnderWay_ = false;
  std::string alertsOff_;  // why no more alerts are raised; "" while they are
  long sent_ = 0;
  long lost_ = 0;
};

}  // namespace pub
