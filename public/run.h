#pragma once

#include <memory>
#include <optional>

#include "public/deadline.h"
#include "public/delivery.h"
#include "public/interfaces.h"
#include "public/process.h"
#include "public/settings.h"
#include "public/tls_trust.h"
#include "public/trace.h"

// One run of the tool: made once in main and passed by reference to
// whatever needs its state. The library's process-wide values (Part of
// the published interface: ServerLogDaemon, User_computername, ...) stay
// where they are; everything a run accumulates is here.
namespace pub {

struct ExchangeContext;
class HttpConnections;
class RecordSink;

class Run {
 public:
  // A run over the real transports (UDP and the WXWork send), which
  // becomes the record sink until it ends.
  explicit Run(Settings given);
  // The same over the given transports (a test's fakes).
  Run(Settings given, DatagramPort& datagrams, AlertPort& alerts);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Settings settings;
  Deadline started;
  // When the whole run must be over (COLLECTOR_RUN_TIMEOUT after start-up):
  // no child starts after it, no alert is raised after it, and every
  // blocking step waits at most what is left.
  Deadline deadline;
  Trace trace;
  TlsTrust trust;  // the CA file, read once
  // The machine's interfaces, listed once by address discovery and used
  // again for every hardware address.
  std::optional<InterfaceList> interfaces;

  // Each child's limit within the run's.
  ChildLimit childLimit();
  // Starts the child guard now rather than with the first child, so that
  // its start overlaps the job's first steps (measured: about 30 µs a run
  // against 200).
  void startChildGuard() noexcept;
  // Starts the lookup of the log daemon's name (ServerLogDaemon, once it
  // is chosen), so that it runs while the job starts; its first record
  // takes the answer. Nothing to do over a test's fakes, nor where the
  // records go to the console.
  void lookUpLogDaemonAhead() noexcept;
  // What the exchanges of one alert share, ending by `until`.
  ExchangeContext exchange(Deadline until);

 private:
  // The given transports, or (none given) the real ones.
  Run(Settings given, DatagramPort* datagrams, AlertPort* alerts);
  class Transports;
  class Sink;
  ChildGuard childGuard_;
  std::unique_ptr<HttpConnections> connections_;  // kept for every alert of the run
  std::unique_ptr<Transports> transports_;
  std::unique_ptr<Sink> sink_;
  RecordSink* previousSink_ = nullptr;

 public:
  Delivery delivery;
};

// The settings of this run: the build-time defaults with the environment's
// overrides.
SettingsRead settingsFromEnvironment();

}  // namespace pub
