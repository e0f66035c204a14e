#include "public/env.h"

#include <charconv>

#include "build_config.h"
#include "public/text.h"
#include "public/win.h"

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

std::string OffDomainLogDaemon = COLLECTOR_DEFAULT_OFFDOMAIN_LOG_DAEMON;
std::string ProjectAddress = COLLECTOR_DEFAULT_PROJECT_ADDRESS;
std::string CaFile;
long HttpConnectTimeoutSeconds = 10;
long HttpTimeoutSeconds = 30;
long ChildTimeoutSeconds = COLLECTOR_DEFAULT_CHILD_TIMEOUT;
bool TraceDelivery = false;

std::string Env_NO_COLOR;
std::string Env_TERM;
ProxyEnv Env_Proxy;

namespace {

void overrideFromEnv(std::string& setting, const char* name) {
  std::string value = GetEnv(name);
  if (!value.empty()) setting = value;
}

void overrideSeconds(long& setting, const char* name) {
  std::string value = GetEnv(name);
  long seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec == std::errc() && end == value.data() + value.size() && seconds >= 1 && seconds <= MaxTimeoutSeconds) {
    setting = seconds;
  }
}

// The upper-case spelling wins, as in most HTTP clients.
std::string eitherCase(const char* upper, const char* lower) {
  std::string value = GetEnv(upper);
  return value.empty() ? GetEnv(lower) : value;
}

}  // namespace

bool isSecretVariable(std::string_view name) {
  // Windows compares variable names without regard to case.
  std::string lower = lowerAscii(std::string(name));
  return lower == "collector_wxwork_corpsecret" || lower == "collector_wxwork_corpid";
}

void InitProcessContext() {
  User_computername = GetEnv("COMPUTERNAME");
  User_logonserver = GetEnv("LOGONSERVER");

  overrideFromEnv(ServerLogDaemon, "COLLECTOR_LOG_DAEMON");
  overrideFromEnv(OffDomainLogDaemon, "COLLECTOR_OFFDOMAIN_LOG_DAEMON");
  overrideFromEnv(WxworkApiBase, "COLLECTOR_WXWORK_API_BASE");
  overrideFromEnv(WxworkAdminUser, "COLLECTOR_WXWORK_ADMIN_USER");
  overrideFromEnv(WxworkCorid, "COLLECTOR_WXWORK_CORPID");
  overrideFromEnv(WxworkCorpSecret, "COLLECTOR_WXWORK_CORPSECRET");
  overrideFromEnv(CaFile, "COLLECTOR_CA_FILE");
  overrideSeconds(HttpConnectTimeoutSeconds, "COLLECTOR_HTTP_CONNECT_TIMEOUT");
  overrideSeconds(HttpTimeoutSeconds, "COLLECTOR_HTTP_TIMEOUT");
  overrideSeconds(ChildTimeoutSeconds, "COLLECTOR_CHILD_TIMEOUT");
  TraceDelivery = GetEnv("COLLECTOR_TRACE") == "1";

  Env_NO_COLOR = GetEnv("NO_COLOR");
  Env_TERM = GetEnv("TERM");
  Env_Proxy.http = eitherCase("HTTP_PROXY", "http_proxy");
  Env_Proxy.https = eitherCase("HTTPS_PROXY", "https_proxy");
  Env_Proxy.no = eitherCase("NO_PROXY", "no_proxy");
}

void Startup() noexcept {
  // Out of memory this early: the settings keep what was filled, and the
  // job goes on with them.
  try {
    InitProcessContext();
    User_name_display = GetEnvFqdn("CN");
  } catch (...) {
  }
}

}  // namespace pub
