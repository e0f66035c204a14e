#include "public/env.h"

#include <charconv>

#include "build_config.h"
#include "public/text.h"

namespace pub {

std::string User_computername;
std::string User_logonserver;
std::string User_name_display;

std::string Loglevel = "info";
std::string ServerLogDaemon = COLLECTOR_DOMAIN_SERVER_1 ":16824";
std::array<std::string, 3> DomainServerNames = {COLLECTOR_DOMAIN_SERVER_1, COLLECTOR_DOMAIN_SERVER_2,
                                                COLLECTOR_DOMAIN_SERVER_3};
std::string WxworkCorid;
std::string WxworkCorpSecret;
std::string WxworkAdminUser = COLLECTOR_DEFAULT_WXWORK_ADMIN_USER;
std::string WxworkApiBase = COLLECTOR_DEFAULT_WXWORK_API_BASE;

namespace {

// A whole number from `low` to `high`, or nothing.
bool wholeNumber(const std::string& text, long long low, long long high, long long& out) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

// The upper-case spelling wins, as in most HTTP clients.
std::string eitherCase(const char* upper, const char* lower) {
  std::string value = GetEnv(upper);
  return value.empty() ? GetEnv(lower) : value;
}

}  // namespace

void overrideFromEnv(std::string& setting, const char* name) {
  std::string value = GetEnv(name);
  if (!value.empty()) setting = value;
}

void overrideSeconds(long& setting, const char* name) {
  long long seconds = 0;
  if (wholeNumber(GetEnv(name), 1, MaxTimeoutSeconds, seconds)) setting = static_cast<long>(seconds);
}

Settings builtInSettings() {
  Settings defaults;
  defaults.childTimeoutSeconds = COLLECTOR_DEFAULT_CHILD_TIMEOUT;
  defaults.wxworkAgentId = COLLECTOR_DEFAULT_WXWORK_AGENTID;
  return defaults;
}

Settings settingsFromEnvironment(Settings settings) {
  overrideFromEnv(settings.caFile, "COLLECTOR_CA_FILE");
  overrideSeconds(settings.httpConnectTimeoutSeconds, "COLLECTOR_HTTP_CONNECT_TIMEOUT");
  overrideSeconds(settings.httpTimeoutSeconds, "COLLECTOR_HTTP_TIMEOUT");
  overrideSeconds(settings.childTimeoutSeconds, "COLLECTOR_CHILD_TIMEOUT");
  long long agent = 0;
  // WXWork application IDs are positive and fit in 32 bits.
  if (wholeNumber(GetEnv("COLLECTOR_WXWORK_AGENTID"), 1, 2147483647, agent)) settings.wxworkAgentId = agent;
  settings.traceDelivery = GetEnv("COLLECTOR_TRACE") == "1";
  settings.noColor = GetEnv("NO_COLOR");
  settings.term = GetEnv("TERM");
  settings.proxy.http = eitherCase("HTTP_PROXY", "http_proxy");
  settings.proxy.https = eitherCase("HTTPS_PROXY", "https_proxy");
  settings.proxy.no = eitherCase("NO_PROXY", "no_proxy");
  return settings;
}

Settings& settings() {
  static Settings run = builtInSettings();
  return run;
}

bool isSecretVariable(std::string_view name) {
  // Windows compares variable names without regard to case.
  std::string lower = lowerAscii(std::string(name));
  return lower == "collector_wxwork_corpsecret" || lower == "collector_wxwork_corpid";
}

void InitProcessContext() {
  User_computername = GetEnv("COMPUTERNAME");
  User_logonserver = GetEnv("LOGONSERVER");

  overrideFromEnv(ServerLogDaemon, "COLLECTOR_LOG_DAEMON");
  overrideFromEnv(WxworkApiBase, "COLLECTOR_WXWORK_API_BASE");
  overrideFromEnv(WxworkAdminUser, "COLLECTOR_WXWORK_ADMIN_USER");
  overrideFromEnv(WxworkCorid, "COLLECTOR_WXWORK_CORPID");
  overrideFromEnv(WxworkCorpSecret, "COLLECTOR_WXWORK_CORPSECRET");
  settings() = settingsFromEnvironment(builtInSettings());
}

}  // namespace pub
