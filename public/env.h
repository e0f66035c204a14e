#pragma once

#include <array>
#include <string>
#include <string_view>

// Process context and settings. Every value is a plain variable: start-up
// fills it once, and tests may set it to act as any kind of machine.
namespace pub {

// The value of one environment variable, or "" when it is not set.
std::string GetEnv(const std::string& name);

// Environment snapshot, taken by InitProcessContext.
extern std::string User_computername;
extern std::string User_logonserver;
extern std::string User_name_display;

extern std::string Loglevel;
extern std::string ServerLogDaemon;
extern std::array<std::string, 3> DomainServerNames;
extern std::string WxworkCorid;
extern std::string WxworkCorpSecret;
extern std::string WxworkAdminUser;
extern std::string WxworkApiBase;

// A time-out setting outside 1..3600 seconds is ignored.
constexpr long MaxTimeoutSeconds = 3600;

struct ProxyEnv {
  std::string http;
  std::string https;
  std::string no;
};

// The settings this project adds to the library's: one value, filled once
// at start-up from the build-time defaults and the environment's overrides
// (a non-empty value wins; a number out of range is ignored).
struct Settings {
  // COLLECTOR_CA_FILE: a PEM bundle trusted instead of the system's
  // certificate store ("" = the system's).
  std::string caFile;
  long httpConnectTimeoutSeconds = 10;  // COLLECTOR_HTTP_CONNECT_TIMEOUT
  long httpTimeoutSeconds = 30;         // COLLECTOR_HTTP_TIMEOUT: one limit for a whole alert
  // COLLECTOR_CHILD_TIMEOUT: how long a child program may run before it
  // and everything it started is killed.
  long childTimeoutSeconds = 60;
  // COLLECTOR_TRACE=1: a line on standard error for each record that could
  // not be delivered and for each alert's outcome.
  bool traceDelivery = false;
  // COLLECTOR_WXWORK_AGENTID: the WXWork application that sends alerts.
  long long wxworkAgentId = 1000014;
  // What the console and the HTTP client read from the environment.
  std::string noColor;  // NO_COLOR
  std::string term;     // TERM
  ProxyEnv proxy;       // HTTP(S)_PROXY and NO_PROXY, either case
};

// The build-time defaults.
Settings builtInSettings();
// `settings` with the environment's overrides applied.
Settings settingsFromEnvironment(Settings settings);
// This run's settings.
Settings& settings();

// Environment variables that hold secrets: no child program sees them.
bool isSecretVariable(std::string_view name);

// Takes the environment snapshot and applies the setting overrides: a
// non-empty environment value wins over the build-time default.
void InitProcessContext();

// A non-empty value of the variable `name` replaces `setting`.
void overrideFromEnv(std::string& setting, const char* name);
// A whole number of seconds from 1 to MaxTimeoutSeconds in the variable
// `name` replaces `setting`; anything else leaves it.
void overrideSeconds(long& setting, const char* name);

}  // namespace pub
