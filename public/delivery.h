#pragma once

#include <string>

#include "public/error.h"
#include "public/udp.h"

namespace pub {

struct AlertOutcome {
  enum class Kind { Sent, Refused, NotReached };
  Kind kind = Kind::Sent;
  Error err;            // why it was not sent
  std::string refusal;  // "errcode N: errmsg", when the service refused it
};

// The run's delivery of records, and its alerts when a record cannot be
// delivered. Each lost record raises at most one alert: none while another
// is under way (an alert's exchanges can write records of their own), and
// none after an alert could not reach the service (the next would fail the
// same way after the same wait). A refusal by the service stops nothing.
class Delivery {
 public:
  // Sends one encoded record to the log daemon at `endpoint`, whose
  // address is looked up once per run (and per endpoint), a failed lookup
  // too; alerts the administrator when it cannot, and drops the record.
  void sendRecord(const std::string& endpoint, const std::string& message);
  // One alert, within one limit for its token request, its send and every
  // redirect of both.
  AlertOutcome alert(const std::string& user, const std::string& text);
  // With COLLECTOR_TRACE: how many records were sent and how many were not
  // delivered, as one line at the end of the run.
  void traceSummary() const;

 private:
  void alertUndelivered(const Error& err, const std::string& message);

  struct ResolvedLogDaemon {
    std::string endpoint;
    DatagramEndpoint resolved;
    bool valid = false;
  } logDaemon_;
  bool alertUnderWay_ = false;
  bool alertsOff_ = false;
  long sent_ = 0;
  long lost_ = 0;
};

// The delivery of this run.
Delivery& runDelivery();

// With COLLECTOR_TRACE=1, "asset-collector: " and the line on standard
// error, every control character in it escaped; nothing otherwise.
void traceDelivery(const std::string& line);

// Sends one encoded record to ServerLogDaemon through the run's delivery.
void SendLog(const std::string& message);

}  // namespace pub
