#include "public/settings.h"

#include <charconv>
#include <variant>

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

// The build's defaults as the environment would give them.
#define COLLECTOR_AS_TEXT(x) COLLECTOR_AS_TEXT_(x)
#define COLLECTOR_AS_TEXT_(x) #x

// How a row reads its variable's value into the settings.
enum class Kind { Text, Number, Switch };

// One setting: its variable, its build-time default, what it is (a number's
// unit and range) and where it goes. Everything said of a setting is made
// from its row: the text of a value not taken, the default, the docs' test.
struct Row {
  const char* variable;
  Kind kind;
  const char* defaultValue;
  const char* unit;  // a number's: "seconds", "milliseconds", "" for none
  long long low, high;
  std::variant<std::string Settings::*, long Settings::*, long long Settings::*, bool Settings::*> member;
};

constexpr long long Seconds = MaxTimeoutSeconds;

// Every setting the environment overrides, once.
const Row Table[] = {
    {"COLLECTOR_LOG_DAEMON", Kind::Text, COLLECTOR_DOMAIN_SERVER_1 ":16824", "", 0, 0, &Settings::logDaemon},
    {"COLLECTOR_OFFDOMAIN_LOG_DAEMON", Kind::Text, COLLECTOR_DEFAULT_OFFDOMAIN_LOG_DAEMON, "", 0, 0,
     &Settings::offDomainLogDaemon},
    {"COLLECTOR_WXWORK_API_BASE", Kind::Text, COLLECTOR_DEFAULT_WXWORK_API_BASE, "", 0, 0, &Settings::wxworkApiBase},
    {"COLLECTOR_WXWORK_ADMIN_USER", Kind::Text, COLLECTOR_DEFAULT_WXWORK_ADMIN_USER, "", 0, 0,
     &Settings::wxworkAdminUser},
    {"COLLECTOR_WXWORK_CORPID", Kind::Text, "", "", 0, 0, &Settings::wxworkCorpId},
    {"COLLECTOR_WXWORK_CORPSECRET", Kind::Text, "", "", 0, 0, &Settings::wxworkCorpSecret},
    {"COLLECTOR_CA_FILE", Kind::Text, COLLECTOR_DEFAULT_CA_FILE, "", 0, 0, &Settings::caFile},
    {"COLLECTOR_HTTP_CONNECT_TIMEOUT", Kind::Number, "10", "seconds", 1, Seconds, &Settings::httpConnectTimeoutSeconds},
    {"COLLECTOR_HTTP_TIMEOUT", Kind::Number, "30", "seconds", 1, Seconds, &Settings::httpTimeoutSeconds},
    {"COLLECTOR_CHILD_TIMEOUT", Kind::Number, COLLECTOR_AS_TEXT(COLLECTOR_DEFAULT_CHILD_TIMEOUT), "seconds", 1, Seconds,
     &Settings::childTimeoutSeconds},
    {"COLLECTOR_RUN_TIMEOUT", Kind::Number, COLLECTOR_AS_TEXT(COLLECTOR_DEFAULT_RUN_TIMEOUT), "seconds", 1, Seconds,
     &Settings::runTimeoutSeconds},
    {"COLLECTOR_REFUSAL_WAIT", Kind::Number, COLLECTOR_AS_TEXT(COLLECTOR_DEFAULT_REFUSAL_WAIT), "milliseconds", 0,
     MaxRefusalWaitMs, &Settings::refusalWaitMs},
    // WXWork application IDs are positive and fit in 32 bits.
    {"COLLECTOR_WXWORK_AGENTID", Kind::Number, COLLECTOR_AS_TEXT(COLLECTOR_DEFAULT_WXWORK_AGENTID), "", 1, 2147483647,
     &Settings::wxworkAgentId},
    {"COLLECTOR_TRACE", Kind::Switch, "0", "", 0, 0, &Settings::traceDelivery},
};

// What a number must be: "a whole number of seconds from 1 to 3600".
std::string expectedNumber(const Row& row) {
  return std::string("a whole number ") + (*row.unit ? std::string("of ") + row.unit + " " : std::string()) + "from " +
         std::to_string(row.low) + " to " + std::to_string(row.high);
}

// What a value that is not taken is told as; the secret's value is never
// repeated.
std::string notTaken(const Row& row, const std::string& given, const std::string& expected, const std::string& used) {
  // The value is repeated as given. The secret stays out because its row is of kind Text, which
  // apply never rejects; a checked kind for a secret would need another message.
  return std::string(row.variable) + "=\"" + given + "\" is not " + expected + ": " + used + " is used";
}

std::string currentNumber(const Row& row, const Settings& settings) {
  if (auto member = std::get_if<long Settings::*>(&row.member)) return std::to_string(settings.**member);
  return std::to_string(settings.*std::get<long long Settings::*>(row.member));
}

void setNumber(const Row& row, long long value, Settings& settings) {
  if (auto member = std::get_if<long Settings::*>(&row.member)) {
    settings.** member = static_cast<long>(value);
  } else {
    settings.*std::get<long long Settings::*>(row.member) = value;
  }
}

// A switch: 1, true, yes, on or 0, false, no, off (either case); anything
// else turns it on, since whoever set it most likely wants to see where
// records go, and the line naming it is then seen.
void applySwitch(const Row& row, const std::string& value, Settings& settings, std::vector<std::string>& rejected) {
  bool& flag = settings.*std::get<bool Settings::*>(row.member);
  std::string word = lowerAscii(value);
  if (word == "1" || word == "true" || word == "yes" || word == "on") {
    flag = true;
  } else if (word == "0" || word == "false" || word == "no" || word == "off") {
    flag = false;
  } else {
    flag = true;
    rejected.push_back(notTaken(row, value, "1, true, yes, on, 0, false, no or off", "on"));
  }
}

void apply(const Row& row, const std::string& value, Settings& settings, std::vector<std::string>& rejected) {
  long long number = 0;
  switch (row.kind) {
    case Kind::Text:
      settings.*std::get<std::string Settings::*>(row.member) = value;
      return;
    case Kind::Number:
      if (wholeNumber(value, row.low, row.high, number)) {
        setNumber(row, number, settings);
      } else {
        rejected.push_back(notTaken(row, value, expectedNumber(row), currentNumber(row, settings)));
      }
      return;
    case Kind::Switch:
      applySwitch(row, value, settings, rejected);
      return;
  }
}

// The upper-case spelling wins, as in most HTTP clients.
std::string eitherCase(const std::function<std::string(const std::string&)>& lookup, const char* upper,
                       const char* lower) {
  // An empty upper-case variable counts as not set, so the lower-case one still applies.
  std::string value = lookup(upper);
  return value.empty() ? lookup(lower) : value;
}

}  // namespace

Settings builtInSettings() {
  Settings defaults;
  std::vector<std::string> none;
  for (const Row& row : Table) apply(row, row.defaultValue, defaults, none);
  defaults.projectAddress = COLLECTOR_DEFAULT_PROJECT_ADDRESS;
  return defaults;
}

std::vector<SettingDescription> settingDescriptions() {
  std::vector<SettingDescription> rows;
  for (const Row& row : Table) {
    rows.push_back({row.variable, row.defaultValue, row.kind == Kind::Number ? expectedNumber(row) : ""});
  }
  return rows;
}

bool isToolSetting(std::string_view name) {
  std::string lower = lowerAscii(std::string(name));
  for (const Row& row : Table) {
    if (lower == lowerAscii(row.variable)) return true;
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
  // The names must be written in lower case here to match. A secret added to the table needs its
  // name here too, as nothing links the two lists.
  return lower == "collector_wxwork_corpsecret" || lower == "collector_wxwork_corpid";
}

}  // namespace pub
