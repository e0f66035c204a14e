#include "public/settings.h"

#include <cctype>
#include <charconv>

#include "build_config.h"
#include "public/text.h"

namespace pub {

namespace {

// A whole number from `low` to `high`, or nothing.
bool wholeNumber(const std::string& text, long long low, long long high, long long& out) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

// How a row reads its variable's value into the settings.
enum class Kind { Text, Seconds, Milliseconds, AgentId, Switch };

struct Row {
  const char* variable;
  Kind kind;
  std::string Settings::*text = nullptr;
  long Settings::*seconds = nullptr;  // or milliseconds
};

// Every setting the environment overrides, once.
const Row Table[] = {
    {"COLLECTOR_LOG_DAEMON", Kind::Text, &Settings::logDaemon},
    {"COLLECTOR_OFFDOMAIN_LOG_DAEMON", Kind::Text, &Settings::offDomainLogDaemon},
    {"COLLECTOR_WXWORK_API_BASE", Kind::Text, &Settings::wxworkApiBase},
    {"COLLECTOR_WXWORK_ADMIN_USER", Kind::Text, &Settings::wxworkAdminUser},
    {"COLLECTOR_WXWORK_CORPID", Kind::Text, &Settings::wxworkCorpId},
    {"COLLECTOR_WXWORK_CORPSECRET", Kind::Text, &Settings::wxworkCorpSecret},
    {"COLLECTOR_CA_FILE", Kind::Text, &Settings::caFile},
    {"COLLECTOR_HTTP_CONNECT_TIMEOUT", Kind::Seconds, nullptr, &Settings::httpConnectTimeoutSeconds},
    {"COLLECTOR_HTTP_TIMEOUT", Kind::Seconds, nullptr, &Settings::httpTimeoutSeconds},
    {"COLLECTOR_CHILD_TIMEOUT", Kind::Seconds, nullptr, &Settings::childTimeoutSeconds},
    {"COLLECTOR_RUN_TIMEOUT", Kind::Seconds, nullptr, &Settings::runTimeoutSeconds},
    {"COLLECTOR_REFUSAL_WAIT", Kind::Milliseconds, nullptr, &Settings::refusalWaitMs},
    {"COLLECTOR_WXWORK_AGENTID", Kind::AgentId},
    {"COLLECTOR_TRACE", Kind::Switch},
};

// What a value that is not taken is told as; the secret's value is never
// repeated.
std::string notTaken(const Row& row, const std::string& given, const std::string& expected, const std::string& used) {
  return std::string(row.variable) + "=\"" + given + "\" is not " + expected + ": " + used + " is used";
}

void apply(const Row& row, const std::string& value, Settings& settings, std::vector<std::string>& rejected) {
  long long number = 0;
  switch (row.kind) {
    case Kind::Text:
      settings.*row.text = value;
      return;
    case Kind::Seconds:
      if (wholeNumber(value, 1, MaxTimeoutSeconds, number)) {
        settings.*row.seconds = static_cast<long>(number);
      } else {
        rejected.push_back(
            notTaken(row, value, "a whole number of seconds from 1 to 3600", std::to_string(settings.*row.seconds)));
      }
      return;
    case Kind::Milliseconds:
      if (wholeNumber(value, 0, MaxRefusalWaitMs, number)) {
        settings.*row.seconds = static_cast<long>(number);
      } else {
        rejected.push_back(notTaken(row, value, "a whole number of milliseconds from 0 to 5000",
                                    std::to_string(settings.*row.seconds)));
      }
      return;
    case Kind::AgentId:
      // WXWork application IDs are positive and fit in 32 bits.
      if (wholeNumber(value, 1, 2147483647, number)) {
        settings.wxworkAgentId = number;
      } else {
        rejected.push_back(
            notTaken(row, value, "a whole number from 1 to 2147483647", std::to_string(settings.wxworkAgentId)));
      }
      return;
    case Kind::Switch: {
      std::string word = lowerAscii(value);
      if (word == "1" || word == "true" || word == "yes" || word == "on") {
        settings.traceDelivery = true;
      } else if (word == "0" || word == "false" || word == "no" || word == "off") {
        settings.traceDelivery = false;
      } else {
        // Not a word for either: whoever set it most likely wants to see
        // where records go, and the line naming it is then seen.
        settings.traceDelivery = true;
        rejected.push_back(notTaken(row, value, "1, true, yes, on, 0, false, no or off", "on"));
      }
      return;
    }
  }
}

// The upper-case spelling wins, as in most HTTP clients.
std::string eitherCase(const std::function<std::string(const std::string&)>& lookup, const char* upper,
                       const char* lower) {
  std::string value = lookup(upper);
  return value.empty() ? lookup(lower) : value;
}

}  // namespace

Settings builtInSettings() {
  Settings defaults;
  defaults.logDaemon = COLLECTOR_DOMAIN_SERVER_1 ":16824";
  defaults.wxworkApiBase = COLLECTOR_DEFAULT_WXWORK_API_BASE;
  defaults.wxworkAdminUser = COLLECTOR_DEFAULT_WXWORK_ADMIN_USER;
  defaults.offDomainLogDaemon = COLLECTOR_DEFAULT_OFFDOMAIN_LOG_DAEMON;
  defaults.projectAddress = COLLECTOR_DEFAULT_PROJECT_ADDRESS;
  defaults.childTimeoutSeconds = COLLECTOR_DEFAULT_CHILD_TIMEOUT;
  defaults.runTimeoutSeconds = COLLECTOR_DEFAULT_RUN_TIMEOUT;
  defaults.refusalWaitMs = COLLECTOR_DEFAULT_REFUSAL_WAIT;
  defaults.caFile = COLLECTOR_DEFAULT_CA_FILE;
  defaults.wxworkAgentId = COLLECTOR_DEFAULT_WXWORK_AGENTID;
  return defaults;
}

bool isToolSetting(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Row& row : Table) {
    if (upper == row.variable) return true;
  }
  return false;
}

SettingsRead readSettings(Settings base, const std::function<std::string(const std::string&)>& lookup,
                          const std::vector<std::string>& names) {
  SettingsRead read{std::move(base), {}};
  for (const Row& row : Table) {
    std::string value = lookup(row.variable);
    if (!value.empty()) apply(row, value, read.settings, read.notTaken);
  }
  for (const std::string& name : names) {
    if (lowerAscii(name).rfind("collector_", 0) == 0 && !isToolSetting(name)) {
      read.notTaken.push_back(name + " is not a setting of the tool: it is not read");
    }
  }
  bool noId = read.settings.wxworkCorpId.empty(), noSecret = read.settings.wxworkCorpSecret.empty();
  if (noId || noSecret) {
    std::string which = noId && noSecret ? "COLLECTOR_WXWORK_CORPID and COLLECTOR_WXWORK_CORPSECRET are"
                        : noId           ? "COLLECTOR_WXWORK_CORPID is"
                                         : "COLLECTOR_WXWORK_CORPSECRET is";
    read.notTaken.push_back(which + std::string(" empty: alerts ask for a token with an empty value"));
  }
  read.settings.noColor = lookup("NO_COLOR");
  read.settings.term = lookup("TERM");
  read.settings.proxy.http = eitherCase(lookup, "HTTP_PROXY", "http_proxy");
  read.settings.proxy.https = eitherCase(lookup, "HTTPS_PROXY", "https_proxy");
  read.settings.proxy.no = eitherCase(lookup, "NO_PROXY", "no_proxy");
  return read;
}

bool isSecretVariable(std::string_view name) {
  // Windows compares variable names without regard to case.
  std::string lower = lowerAscii(std::string(name));
  return lower == "collector_wxwork_corpsecret" || lower == "collector_wxwork_corpid";
}

}  // namespace pub
