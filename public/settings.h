#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "public/proxy_env.h"

// The project's settings: one value for the run, filled once at start-up
// from the build-time defaults and the environment's overrides, through
// one table (settings.cpp) that names each setting's variable, default and
// valid range.
namespace pub {

// A time-out setting outside 1..3600 seconds is not taken.
constexpr long MaxTimeoutSeconds = 3600;
// A refusal wait outside 0..5000 milliseconds is not taken.
constexpr long MaxRefusalWaitMs = 5000;

struct Settings {
  // The library's own values that the environment may override; start-up
  // copies them into the process-wide values of the same names.
  std::string logDaemon;         // COLLECTOR_LOG_DAEMON -> ServerLogDaemon
  std::string wxworkApiBase;     // COLLECTOR_WXWORK_API_BASE -> WxworkApiBase
  std::string wxworkAdminUser;   // COLLECTOR_WXWORK_ADMIN_USER -> WxworkAdminUser
  std::string wxworkCorpId;      // COLLECTOR_WXWORK_CORPID -> WxworkCorid
  std::string wxworkCorpSecret;  // COLLECTOR_WXWORK_CORPSECRET -> WxworkCorpSecret

  // COLLECTOR_OFFDOMAIN_LOG_DAEMON: the endpoint basicInfo switches to off
  // the domain.
  std::string offDomainLogDaemon;
  // COLLECTOR_PROJECT_ADDRESS, at build time only: shown on the banner.
  std::string projectAddress;
  // COLLECTOR_CA_FILE: a PEM bundle trusted instead of the system's
  // certificate store ("" = the system's).
  std::string caFile;
  long httpConnectTimeoutSeconds = 0;  // COLLECTOR_HTTP_CONNECT_TIMEOUT
  long httpTimeoutSeconds = 0;         // COLLECTOR_HTTP_TIMEOUT: one limit for a whole alert
  // COLLECTOR_CHILD_TIMEOUT: how long a child program may run before it
  // and everything it started is killed.
  long childTimeoutSeconds = 0;
  // COLLECTOR_RUN_TIMEOUT: how long the whole run may take, from start-up
  // to the end of the job; every blocking step waits at most what is left.
  long runTimeoutSeconds = 0;
  // COLLECTOR_REFUSAL_WAIT: after the run's last record, how many
  // milliseconds after each log daemon's last datagram its host's refusal
  // (ICMP port unreachable) is still waited for.
  long refusalWaitMs = 0;
  // COLLECTOR_TRACE: a line on standard error for each record that could
  // not be delivered and for each alert's outcome.
  bool traceDelivery = false;
  // COLLECTOR_WXWORK_AGENTID: the WXWork application that sends alerts.
  long long wxworkAgentId = 0;
  // What the console and the HTTP client read from the environment.
  std::string noColor;  // NO_COLOR
  std::string term;     // TERM
  ProxyEnv proxy;       // HTTP(S)_PROXY and NO_PROXY, either case
};

// The build-time defaults: each row's (a default-made Settings holds
// zeros and empty texts; the table is where the defaults are).
Settings builtInSettings();

// What the table says of each setting, for its docs and their test: the
// variable, its build-time default, and a number's range as the value-not-
// taken line says it.
struct SettingDescription {
  std::string variable;
  std::string defaultValue;
  std::string expected;  // "a whole number of seconds from 1 to 3600"; "" for a text or a switch
};
std::vector<SettingDescription> settingDescriptions();

struct SettingsRead {
  Settings settings;
  // One line for each value that could not be taken: the variable, the
  // value given and what is used instead.
  std::vector<std::string> notTaken;
};

// `base` with the overrides that `lookup` gives (a variable's value, or ""
// when it is not set): a non-empty, valid value wins. Each of `names` (the
// environment's variables) that begins with COLLECTOR_ and is no setting of
// the tool (a misspelt one, say) is named as not read.
SettingsRead readSettings(Settings base, const std::function<std::string(const std::string&)>& lookup,
                          const std::vector<std::string>& names = {});
// Whether a COLLECTOR_ variable is read by the tool itself.
bool isToolSetting(std::string_view name);

// Environment variables that hold secrets: no child program sees them.
bool isSecretVariable(std::string_view name);

}  // namespace pub
