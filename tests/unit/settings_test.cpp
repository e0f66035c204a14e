#include "public/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/support/test_support.h"

namespace {

// The environment a test gives: a variable not listed is not set.
pub::SettingsRead readFrom(const std::map<std::string, std::string>& variables,
                           pub::Settings base = pub::builtInSettings()) {
  return pub::readSettings(std::move(base), [&](const std::string& name) {
    auto it = variables.find(name);
    return it == variables.end() ? std::string() : it->second;
  });
}

// Credentials given, so that only the row under test can be told.
const std::map<std::string, std::string> Credentials = {{"COLLECTOR_WXWORK_CORPID", "corp1"},
                                                        {"COLLECTOR_WXWORK_CORPSECRET", "s&cret"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> variables) {
  variables.insert(Credentials.begin(), Credentials.end());
  return variables;
}

TEST(SettingsTable, BuildTimeDefaults) {
  pub::Settings defaults = pub::builtInSettings();
  EXPECT_EQ(defaults.logDaemon, std::string(COLLECTOR_TEST_DOMAIN_SERVER_1) + ":16824");
  EXPECT_EQ(defaults.projectAddress, COLLECTOR_TEST_PROJECT_ADDRESS);
  EXPECT_EQ(defaults.wxworkCorpId, "");
  EXPECT_EQ(defaults.wxworkCorpSecret, "");
  EXPECT_EQ(defaults.httpTimeoutSeconds, 30);
  EXPECT_EQ(defaults.httpConnectTimeoutSeconds, 10);
  EXPECT_EQ(defaults.runTimeoutSeconds, 180);
  EXPECT_EQ(defaults.wxworkAgentId, 1000014);
  EXPECT_FALSE(defaults.traceDelivery);
}

TEST(SettingsTable, NonEmptyValidValuesOverride) {
  pub::SettingsRead read = readFrom({{"COLLECTOR_LOG_DAEMON", "127.0.0.1:5140"},
                                     {"COLLECTOR_OFFDOMAIN_LOG_DAEMON", "127.0.0.2:5141"},
                                     {"COLLECTOR_WXWORK_API_BASE", "https://127.0.0.1:8443"},
                                     {"COLLECTOR_WXWORK_ADMIN_USER", "ops"},
                                     {"COLLECTOR_WXWORK_CORPID", "corp1"},
                                     {"COLLECTOR_WXWORK_CORPSECRET", "s&cret"},
                                     {"COLLECTOR_CA_FILE", "/tmp/ca.pem"},
                                     {"COLLECTOR_HTTP_CONNECT_TIMEOUT", "3"},
                                     {"COLLECTOR_HTTP_TIMEOUT", "4"},
                                     {"COLLECTOR_CHILD_TIMEOUT", "3600"},
                                     {"COLLECTOR_RUN_TIMEOUT", "900"},
                                     {"COLLECTOR_WXWORK_AGENTID", "1000020"},
                                     {"COLLECTOR_TRACE", "1"}});
  const pub::Settings& s = read.settings;
  EXPECT_EQ(s.logDaemon, "127.0.0.1:5140");
  EXPECT_EQ(s.offDomainLogDaemon, "127.0.0.2:5141");
  EXPECT_EQ(s.wxworkApiBase, "https://127.0.0.1:8443");
  EXPECT_EQ(s.wxworkAdminUser, "ops");
  EXPECT_EQ(s.wxworkCorpId, "corp1");
  EXPECT_EQ(s.wxworkCorpSecret, "s&cret");
  EXPECT_EQ(s.caFile, "/tmp/ca.pem");
  EXPECT_EQ(s.httpConnectTimeoutSeconds, 3);
  EXPECT_EQ(s.httpTimeoutSeconds, 4);
  EXPECT_EQ(s.childTimeoutSeconds, 3600);
  EXPECT_EQ(s.runTimeoutSeconds, 900);
  EXPECT_EQ(s.wxworkAgentId, 1000020);
  EXPECT_TRUE(s.traceDelivery);
  EXPECT_EQ(read.notTaken, std::vector<std::string>{});
}

TEST(SettingsTable, AnEmptyValueKeepsTheDefaultWithoutAWord) {
  pub::Settings base = pub::builtInSettings();
  base.logDaemon = "127.0.0.1:7000";
  pub::SettingsRead read =
      readFrom(with({{"COLLECTOR_LOG_DAEMON", ""}, {"COLLECTOR_HTTP_TIMEOUT", ""}, {"COLLECTOR_TRACE", ""}}), base);
  EXPECT_EQ(read.settings.logDaemon, "127.0.0.1:7000");
  EXPECT_EQ(read.settings.httpTimeoutSeconds, 30);
  EXPECT_FALSE(read.settings.traceDelivery);
  EXPECT_EQ(read.notTaken, std::vector<std::string>{});
}

struct NotTakenCase {
  const char* variable;
  const char* value;
  std::string line;  // what the trace says
};

TEST(SettingsTable, AValueThatIsNotValidIsNamedWithWhatIsUsedInstead) {
  const std::string RefusalWait = std::to_string(pub::builtInSettings().refusalWaitMs);
  // 2147484 s is more than libcurl takes in milliseconds: taken as it is,
  // it would have lifted the limit altogether.
  const NotTakenCase cases[] = {
      {"COLLECTOR_HTTP_TIMEOUT", "30s",
       "COLLECTOR_HTTP_TIMEOUT=\"30s\" is not a whole number of seconds from 1 to 3600: 30 is used"},
      {"COLLECTOR_HTTP_TIMEOUT", "soon",
       "COLLECTOR_HTTP_TIMEOUT=\"soon\" is not a whole number of seconds from 1 to 3600: 30 is used"},
      {"COLLECTOR_HTTP_CONNECT_TIMEOUT", "-5",
       "COLLECTOR_HTTP_CONNECT_TIMEOUT=\"-5\" is not a whole number of seconds from 1 to 3600: 10 is used"},
      {"COLLECTOR_CHILD_TIMEOUT", "0",
       "COLLECTOR_CHILD_TIMEOUT=\"0\" is not a whole number of seconds from 1 to 3600: 60 is used"},
      {"COLLECTOR_CHILD_TIMEOUT", "3601",
       "COLLECTOR_CHILD_TIMEOUT=\"3601\" is not a whole number of seconds from 1 to 3600: 60 is used"},
      {"COLLECTOR_CHILD_TIMEOUT", "2147484",
       "COLLECTOR_CHILD_TIMEOUT=\"2147484\" is not a whole number of seconds from 1 to 3600: 60 is used"},
      {"COLLECTOR_CHILD_TIMEOUT", "99999999999999999999",
       "COLLECTOR_CHILD_TIMEOUT=\"99999999999999999999\" is not a whole number of seconds from 1 to 3600: 60 is "
       "used"},
      {"COLLECTOR_CHILD_TIMEOUT", "1.5",
       "COLLECTOR_CHILD_TIMEOUT=\"1.5\" is not a whole number of seconds from 1 to 3600: 60 is used"},
      {"COLLECTOR_CHILD_TIMEOUT", " 5",
       "COLLECTOR_CHILD_TIMEOUT=\" 5\" is not a whole number of seconds from 1 to 3600: 60 is used"},
      {"COLLECTOR_RUN_TIMEOUT", "3m",
       "COLLECTOR_RUN_TIMEOUT=\"3m\" is not a whole number of seconds from 1 to 3600: 180 is used"},
      {"COLLECTOR_RUN_TIMEOUT", "0",
       "COLLECTOR_RUN_TIMEOUT=\"0\" is not a whole number of seconds from 1 to 3600: 180 is used"},
      {"COLLECTOR_WXWORK_AGENTID", "0",
       "COLLECTOR_WXWORK_AGENTID=\"0\" is not a whole number from 1 to 2147483647: 1000014 is used"},
      {"COLLECTOR_WXWORK_AGENTID", "-7",
       "COLLECTOR_WXWORK_AGENTID=\"-7\" is not a whole number from 1 to 2147483647: 1000014 is used"},
      {"COLLECTOR_WXWORK_AGENTID", "1000014x",
       "COLLECTOR_WXWORK_AGENTID=\"1000014x\" is not a whole number from 1 to 2147483647: 1000014 is used"},
      {"COLLECTOR_WXWORK_AGENTID", "2147483648",
       "COLLECTOR_WXWORK_AGENTID=\"2147483648\" is not a whole number from 1 to 2147483647: 1000014 is used"},
      {"COLLECTOR_TRACE", "verbose",
       "COLLECTOR_TRACE=\"verbose\" is not 1, true, yes, on, 0, false, no or off: on is used"},
      {"COLLECTOR_REFUSAL_WAIT", "5001",
       "COLLECTOR_REFUSAL_WAIT=\"5001\" is not a whole number of milliseconds from 0 to 5000: " + RefusalWait +
           " is used"},
      {"COLLECTOR_REFUSAL_WAIT", "0.5",
       "COLLECTOR_REFUSAL_WAIT=\"0.5\" is not a whole number of milliseconds from 0 to 5000: " + RefusalWait +
           " is used"},
  };
  for (const NotTakenCase& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    pub::SettingsRead read = readFrom(with({{c.variable, c.value}}));
    EXPECT_EQ(read.notTaken, std::vector<std::string>{c.line});
    pub::Settings defaults = pub::builtInSettings();
    EXPECT_EQ(read.settings.httpTimeoutSeconds, defaults.httpTimeoutSeconds);
    EXPECT_EQ(read.settings.httpConnectTimeoutSeconds, defaults.httpConnectTimeoutSeconds);
    EXPECT_EQ(read.settings.childTimeoutSeconds, defaults.childTimeoutSeconds);
    EXPECT_EQ(read.settings.runTimeoutSeconds, defaults.runTimeoutSeconds);
    EXPECT_EQ(read.settings.wxworkAgentId, defaults.wxworkAgentId);
  }
}

TEST(SettingsTable, TheTraceReadsItsValue) {
  struct Case {
    const char* value;
    bool on;
    bool named;  // as a value not taken
  };
  const Case cases[] = {
      {"1", true, false},    {"true", true, false}, {"yes", true, false},    {"on", true, false},
      {"ON", true, false},   {"0", false, false},   {"false", false, false}, {"no", false, false},
      {"off", false, false}, {"Off", false, false}, {"", false, false},      {"verbose", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    pub::SettingsRead read = readFrom(with({{"COLLECTOR_TRACE", c.value}}));
    EXPECT_EQ(read.settings.traceDelivery, c.on);
    EXPECT_EQ(read.notTaken.size(), c.named ? 1u : 0u);
  }
}

TEST(SettingsTable, TheRefusalWaitIsAWholeNumberOfMilliseconds) {
  // The build's default (250 unless the build says otherwise) is in range.
  EXPECT_GE(pub::builtInSettings().refusalWaitMs, 0);
  EXPECT_LE(pub::builtInSettings().refusalWaitMs, pub::MaxRefusalWaitMs);
  EXPECT_EQ(readFrom(with({{"COLLECTOR_REFUSAL_WAIT", "0"}})).settings.refusalWaitMs, 0);
  EXPECT_EQ(readFrom(with({{"COLLECTOR_REFUSAL_WAIT", "5000"}})).settings.refusalWaitMs, 5000);
}

TEST(SettingsTable, EmptyCredentialsAreNamedAndTheSecretNeverRepeated) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{}, "COLLECTOR_WXWORK_CORPID and COLLECTOR_WXWORK_CORPSECRET are empty"},
      {{{"COLLECTOR_WXWORK_CORPSECRET", "s3cret-value"}}, "COLLECTOR_WXWORK_CORPID is empty"},
      {{{"COLLECTOR_WXWORK_CORPID", "corp1"}}, "COLLECTOR_WXWORK_CORPSECRET is empty"},
  };
  for (const auto& [variables, named] : cases) {
    SCOPED_TRACE(named);
    pub::SettingsRead read = readFrom(variables);
    ASSERT_EQ(read.notTaken.size(), 1u);
    EXPECT_EQ(read.notTaken[0].rfind(named + ": alerts ask for a token with an empty value", 0), 0u)
        << read.notTaken[0];
    EXPECT_EQ(read.notTaken[0].find("s3cret-value"), std::string::npos);
  }
}

TEST(SettingsTable, AVariableThatIsNoSettingIsNamed) {
  pub::SettingsRead read = pub::readSettings(pub::builtInSettings(), [](const std::string&) { return "x"; },
                                             {"PATH", "COLLECTOR_HTTP_TIMOUT", "collector_trace", "COLLECTOR_TRACE"});
  ASSERT_FALSE(read.notTaken.empty());
  std::vector<std::string> named;
  for (const std::string& line : read.notTaken) {
    if (line.find("is not a setting of the tool") != std::string::npos) named.push_back(line);
  }
  // Windows reads variable names without regard to case.
  EXPECT_EQ(named, std::vector<std::string>{"COLLECTOR_HTTP_TIMOUT is not a setting of the tool: it is not read"});
  EXPECT_TRUE(pub::isToolSetting("COLLECTOR_REFUSAL_WAIT"));
  EXPECT_FALSE(pub::isToolSetting("COLLECTOR_EXE"));
}

TEST(SettingsTable, ProxyVariablesPreferTheUpperCaseSpelling) {
  pub::SettingsRead read = readFrom(with({{"http_proxy", "http://lower:1"},
                                          {"HTTPS_PROXY", "http://upper:2"},
                                          {"https_proxy", "http://lower:2"},
                                          {"no_proxy", "corp.local"},
                                          {"NO_COLOR", "1"},
                                          {"TERM", "dumb"}}));
  EXPECT_EQ(read.settings.proxy.http, "http://lower:1");
  EXPECT_EQ(read.settings.proxy.https, "http://upper:2");
  EXPECT_EQ(read.settings.proxy.no, "corp.local");
  EXPECT_EQ(read.settings.noColor, "1");
  EXPECT_EQ(read.settings.term, "dumb");
}

TEST(SettingsTable, TheSecretVariablesAreKnownWhateverTheirCase) {
  EXPECT_TRUE(pub::isSecretVariable("COLLECTOR_WXWORK_CORPSECRET"));
  EXPECT_TRUE(pub::isSecretVariable("collector_wxwork_corpid"));
  EXPECT_FALSE(pub::isSecretVariable("COLLECTOR_WXWORK_ADMIN_USER"));
  EXPECT_FALSE(pub::isSecretVariable("COLLECTOR_WXWORK_CORPSECRET_X"));
}

// The docs are held to the table: each number's default in the README's
// table, the man page's ENVIRONMENT and the service's settings file, and
// its range as the value-not-taken line gives it, in the README's text
// (the texts' presence for every row: tests/lint/check_settings_docs.py).
TEST(SettingsTable, TheDocsGiveEachNumbersDefaultAndRangeAsTheTableDoes) {
  const std::filesystem::path source = std::filesystem::path(TEST_SOURCE_DIR).parent_path();
  std::string readme = testing_support::readFile(source / "README.md");
  std::string man = testing_support::readFile(source / "doc" / "asset-collector.1");
  std::string file = testing_support::readFile(source / "contrib" / "systemd" / "asset-collector.default");
  ASSERT_FALSE(readme.empty());
  std::vector<pub::SettingDescription> rows = pub::settingDescriptions();
  ASSERT_GE(rows.size(), 14u);
  for (const pub::SettingDescription& row : rows) {
    if (row.expected.empty()) continue;
    SCOPED_TRACE(row.variable);
    // The README's table row ends "| `VAR` | DEFAULT |".
    EXPECT_NE(readme.find("| `" + row.variable + "` | " + row.defaultValue + " |\n"), std::string::npos);
    EXPECT_NE(readme.find(row.expected.substr(std::string("a ").size())), std::string::npos) << row.expected;
    size_t entry = man.find(".B " + row.variable + "\n");
    ASSERT_NE(entry, std::string::npos);
    EXPECT_NE(man.substr(entry, man.find(".TP", entry) - entry).find("default " + row.defaultValue), std::string::npos);
    EXPECT_NE(file.find("#" + row.variable + "=" + row.defaultValue + "\n"), std::string::npos);
  }
}

}  // namespace
