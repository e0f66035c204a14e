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

// The endpoint that basicInfo switches to off the domain.
extern std::string OffDomainLogDaemon;
// Shown on the third banner line.
extern std::string ProjectAddress;
// A PEM bundle trusted instead of the system's certificate store ("" = system).
extern std::string CaFile;
extern long HttpConnectTimeoutSeconds;
extern long HttpTimeoutSeconds;
// How long a child program may run before it and everything it started is
// killed.
extern long ChildTimeoutSeconds;
// COLLECTOR_TRACE=1: a line on standard error for each record that could
// not be delivered and for each alert's outcome.
extern bool TraceDelivery;
// A time-out setting outside 1..3600 seconds is ignored.
constexpr long MaxTimeoutSeconds = 3600;

// Environment variables that hold secrets: no child program sees them.
bool isSecretVariable(std::string_view name);

// What the console and the HTTP client read from the environment.
extern std::string Env_NO_COLOR;
extern std::string Env_TERM;
struct ProxyEnv {
  std::string http;
  std::string https;
  std::string no;
};
extern ProxyEnv Env_Proxy;

// Takes the environment snapshot and applies the setting overrides: a
// non-empty environment value wins over the build-time default.
void InitProcessContext();

// The start-up of the support library: the snapshot, then the user's
// display name from the directory.
void Startup() noexcept;

}  // namespace pub
