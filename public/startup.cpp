#include "public/startup.h"

#include <map>
#include <memory>

#include "public/console.h"
#include "public/env.h"
#include "public/exchange.h"
#include "public/log.h"
#include "public/send.h"
#include "public/udp.h"
#include "public/url.h"
#include "public/win.h"

namespace pub {

namespace {

// Records go out over UDP, each endpoint's over one socket kept for the
// run; the log daemon's name is looked up once per run (and per endpoint),
// a failed lookup too, so that a resolver that does not answer costs its
// wait once. A lookup started ahead runs while the job starts, and the
// endpoint's first record takes its answer.
class UdpTransport : public DatagramPort {
 public:
  explicit UdpTransport(Deadline runEnds) : runEnds_(runEnds) {}
  DatagramResult send(const std::string& endpoint, const std::string& wire) override {
    DatagramChannel::Sent sent = channel(endpoint).send(wire);
    return {sent.err, sent.earlierRefused};
  }
  Error refusal(const std::string& endpoint, Deadline until) override {
    auto found = channels_.find(endpoint);
    return found == channels_.end() ? Error() : found->second->refusal(until);
  }
  void lookUpAhead(const std::string& endpoint) {
    HostPort hostPort;
    if (channels_.count(endpoint) || lookups_.count(endpoint) || splitHostPort(endpoint, hostPort)) return;
    lookups_.emplace(endpoint, std::make_unique<DatagramLookup>(hostPort));
  }

 private:
  DatagramChannel& channel(const std::string& endpoint) {
    std::unique_ptr<DatagramChannel>& channel = channels_[endpoint];
    if (!channel) {
      DatagramEndpoint resolved;
      auto ahead = lookups_.find(endpoint);
      if (ahead != lookups_.end()) {
        resolved = ahead->second->result(runEnds_);
        lookups_.erase(ahead);
      } else {
        HostPort hostPort;
        resolved.err = splitHostPort(endpoint, hostPort);
        if (!resolved.err) resolved = resolveDatagramEndpointBy(hostPort, runEnds_);
      }
      channel = std::make_unique<DatagramChannel>(std::move(resolved));
    }
    return *channel;
  }

  Deadline runEnds_;
  std::map<std::string, std::unique_ptr<DatagramChannel>> channels_;
  std::map<std::string, std::unique_ptr<DatagramLookup>> lookups_;
};

// Alerts go to the administrator (WxworkAdminUser) as WXWork text
// messages, with one access token for the run; a refusal for the service's
// call limit closes the channel for the rest of the run.
class WxworkTransport : public AlertPort {
 public:
  explicit WxworkTransport(Run& run) : run_(run) {}
  AlertOutcome alert(const std::string& text, Deadline deadline) override {
    AlertOutcome outcome =
        SendWxworkTextToAUser(run_.exchange(deadline), WxworkAdminUser, text, run_.settings.wxworkAgentId, &token_);
    if (callLimitExceeded(outcome)) outcome.channelClosed = "the service's call limit is exceeded (errcode 45009)";
    return outcome;
  }

 private:
  Run& run_;
  TokenCache token_;
};

}  // namespace

class Run::Transports {
 public:
  explicit Transports(Run& run) : datagrams(run.deadline), alerts(run) {}
  UdpTransport datagrams;
  WxworkTransport alerts;
};

// The logger's way out: records to the delivery, or to the console.
class Run::Sink : public RecordSink {
 public:
  explicit Sink(Run& run) : run_(run) {}
  void send(const std::string& wire, const RecordOrigin& origin) override {
    // An error record says why something went wrong: the trace tells it
    // too, whether or not the record arrives.
    if (origin.level == "error" && run_.trace.on()) {
      run_.trace("error record (" + recordLabel(origin) + "): " + origin.message);
    }
    run_.delivery.sendRecord(ServerLogDaemon, wire, origin);
  }
  void show(const std::string& level, const std::string& wire) override {
    bool colour = showColour(colourEnabled(run_.settings.noColor, run_.settings.term), console::enableEscapes);
    console::writeOut(styledLine(level, wire, colour), run_.deadline);
  }

 private:
  Run& run_;
};

namespace {

DeliveryLimits deliveryLimits(const Run& run) {
  return {run.settings.httpTimeoutSeconds, run.deadline, run.settings.runTimeoutSeconds, run.settings.refusalWaitMs};
}

}  // namespace

Run::Run(Settings given) : Run(std::move(given), nullptr, nullptr) {}

Run::Run(Settings given, DatagramPort& datagrams, AlertPort& alerts) : Run(std::move(given), &datagrams, &alerts) {}

Run::Run(Settings given, DatagramPort* datagrams, AlertPort* alerts)
    : settings(std::move(given)),
      started(Clock::now()),
      deadline(started + std::chrono::seconds(settings.runTimeoutSeconds)),
      trace(settings.traceDelivery ? Trace::toStandardError(deadline) : Trace()),
      trust{settings.caFile, false, "", {}},
      connections_(std::make_unique<HttpConnections>()),
      transports_(datagrams ? nullptr : std::make_unique<Transports>(*this)),
      sink_(std::make_unique<Sink>(*this)),
      delivery(datagrams ? *datagrams : transports_->datagrams, alerts ? *alerts : transports_->alerts,
               deliveryLimits(*this), trace) {
  previousSink_ = installRecordSink(sink_.get());
}

Run::~Run() { installRecordSink(previousSink_); }

void Run::startChildGuard() noexcept {
  // The job goes on without it: what a child leaves running if the tool
  // is killed is then not ended.
  try {
    if (Error err = childGuard_.start(); err && trace.on()) {
      trace("child guard not started: " + err.text() + "; children run unwatched");
    }
  } catch (...) {
    // Out of memory for the trace line: the run goes on.
  }
}

void Run::lookUpLogDaemonAhead() noexcept {
  try {
    if (transports_ && !recordsToConsole()) transports_->datagrams.lookUpAhead(ServerLogDaemon);
  } catch (...) {
    // Out of memory: the first record looks it up itself.
  }
}

ChildLimit Run::childLimit() {
  return {settings.childTimeoutSeconds, deadline, settings.runTimeoutSeconds, &childGuard_};
}

ExchangeContext Run::exchange(Deadline until) {
  return {until, settings.httpConnectTimeoutSeconds * 1000, settings.proxy, &trust, connections_.get()};
}

SettingsRead settingsFromEnvironment() { return readSettings(builtInSettings(), GetEnv, EnvironmentNames()); }

void Startup(Run& run, const std::vector<std::string>& notTaken) noexcept {
  // Out of memory this early: the process context keeps what was filled,
  // and the job goes on with it.
  try {
    InitProcessContext(run.settings);
    for (const std::string& line : notTaken) run.trace("setting " + line);
    User_name_display = GetEnvFqdn("CN", run.childLimit());
  } catch (...) {
  }
}

}  // namespace pub
