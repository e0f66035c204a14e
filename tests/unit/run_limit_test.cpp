// The run's one limit and the hardware-address step's, as each query
// decides on them: nothing here starts a child.
#include <gtest/gtest.h>

#include <optional>

#include "collector/information.h"
#include "public/env.h"
#include "public/process.h"
#include "public/run.h"
#include "public/text.h"
#include "public/user.h"
#include "public/win.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ContextGuard;
using testing_support::Json;
using testing_support::RecordingSink;

// A run whose limit is already spent.
pub::ChildLimit spent() {
  pub::ChildLimit limit;
  limit.runEnds = pub::Clock::now() - std::chrono::seconds(1);
  limit.runSeconds = 180;
  return limit;
}

std::vector<std::pair<std::string, std::string>> typesAndMessages(const RecordingSink& sink) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& wire : sink.sent) {
    Json record = Json::parse(wire);
    out.emplace_back(record["MsgType"], record["Message"]);
  }
  return out;
}

TEST(ChildLimit, TheTextsOfAQueryNotStarted) {
  pub::ChildLimit limit = spent();
  EXPECT_TRUE(limit.runSpent());
  EXPECT_EQ(limit.spentText(), "skipped: the run's limit of 180 s is spent");
  EXPECT_EQ(limit.notRunText(), "skipped: the run's limit of 180 s is spent");
  EXPECT_FALSE(pub::ChildLimit{}.runSpent());
  EXPECT_EQ(pub::ChildLimit{}.notRunText(), "");
  pub::ChildLimit after{};
  after.afterTimeOut = true;
  EXPECT_EQ(after.notRunText(), "skipped after an earlier time-out");
  // The run's limit is told first.
  limit.afterTimeOut = true;
  EXPECT_EQ(limit.notRunText(), "skipped: the run's limit of 180 s is spent");
}

TEST(ChildLimit, NoChildStartsOnceTheRunsTimeIsSpent) {
  pub::ProcessResult run = pub::runProgram("/bin/sh", {"-c", "exit 0"}, pub::Capture::Combined, spent());
  EXPECT_TRUE(run.skipped);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.err.text(), "skipped: the run's limit of 180 s is spent");
}

class SpentRun : public testing::Test {
 protected:
  SpentRun() {
    pub::User_computername = "NBPC0042";
    pub::User_logonserver = "\\\\NBDC0001";
  }
  ContextGuard guard;
  std::optional<RecordingSink> sink{std::in_place};
};

TEST_F(SpentRun, EachQueryNotMadeWritesOneRecordOfItsUsualType) {
  pub::OS_Type = pub::OS_Type_Windows;
  const std::string dns =
      "powershell -command (Resolve-DnsName $env:computername  -server \\\\NBDC0001 -Type A).IPAddress";
  // The DNS query is not retried: there is no time for it.
  EXPECT_EQ(pub::GetMultiIPFromNslookup(spent()), std::vector<std::string>{""});
  EXPECT_EQ(pub::GetMacaddressFromIP("10.0.0.2", spent()).text, "");
  EXPECT_EQ(pub::Execcmd_output("prog x", spent()), "");
  EXPECT_EQ(typesAndMessages(*sink),
            (std::vector<std::pair<std::string, std::string>>{
                {"PSCommandOutputNoSplit", dns + ": skipped: the run's limit of 180 s is spent"},
                {"PSCommandOutputNoSplit", "powershell -command " + pub::hardwareAddressCommand("10.0.0.2") +
                                               ": skipped: the run's limit of 180 s is spent"},
                {"CombinedOutput", "prog x: skipped: the run's limit of 180 s is spent"},
            }));
}

TEST_F(SpentRun, EveryAddressKeepsItsEmptyEntry) {
  for (int os : {pub::OS_Type_Linux, pub::OS_Type_Windows}) {
    SCOPED_TRACE(os);
    pub::OS_Type = os;
    pub::Settings settings = testing_support::testSettings();
    settings.runTimeoutSeconds = 1;
    sink.reset();
    pub::Run& run = guard.restart(settings);
    sink.emplace();  // after the run's own
    run.deadline = pub::Clock::now() - std::chrono::seconds(1);
    collector::information info;
    info.ips = {"192.168.0.15", "192.168.0.16"};
    testing::internal::CaptureStdout();
    info.GetMACAddress(run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "192.168.0.15\n192.168.0.16\n[ ]\n");
    std::vector<std::pair<std::string, std::string>> records = typesAndMessages(*sink);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& [type, message] : records) {
      EXPECT_EQ(type, os == pub::OS_Type_Windows ? "PSCommandOutputNoSplit" : "CombinedOutput");
      EXPECT_TRUE(message.ends_with(": skipped: the run's limit of 1 s is spent")) << message;
    }
  }
}

TEST(AdapterAnswer, TheFirstLineThatIsAnAddressIsKept) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string kept;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {"one line", {"00-1C-42-0A-0B-0C"}, "00-1C-42-0A-0B-0C", {}},
      {"a profile's line first",
       {"Welcome, Zhang San", "00-1C-42-0A-0B-0C"},
       "00-1C-42-0A-0B-0C",
       {"Welcome, Zhang San"}},
      {"a warning first", {"WARNING: 模块已弃用", "AA:BB:CC:DD:EE:FF"}, "AA:BB:CC:DD:EE:FF", {"WARNING: 模块已弃用"}},
      {"teamed adapters: the first address",
       {"00-1C-42-0A-0B-0C", "00-1C-42-0A-0B-0D"},
       "00-1C-42-0A-0B-0C",
       {"00-1C-42-0A-0B-0D"}},
      {"no address at all: the first line", {"no adapter", "really none"}, "no adapter", {"really none"}},
      {"nothing", {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pub::AdapterAnswer answer = pub::readAdapterAnswer(c.lines);
    EXPECT_EQ(answer.kept, c.kept);
    EXPECT_EQ(answer.dropped, c.dropped);
  }
  for (const char* address : {"00-1C-42-0A-0B-0C", "aa:bb:cc:dd:ee:ff"}) EXPECT_TRUE(pub::isAdapterAddress(address));
  for (const char* other :
       {"00-1C-42-0A-0B", "00-1C-42:0A-0B-0C", "0-1C-42-0A-0B-0C0", "00-1C-42-0A-0B-0G", "WARNING: x", ""}) {
    EXPECT_FALSE(pub::isAdapterAddress(other)) << other;
  }
}

TEST(ErrorLine, TheFirstLineIsKeptWhenItIsUtf8) {
  EXPECT_EQ(pub::firstErrorLine("\r\n  Resolve-DnsName : DNS 名称不存在。\r\nAt line:1\r\n"),
            "Resolve-DnsName : DNS 名称不存在。");
  EXPECT_EQ(pub::firstErrorLine(""), "");
#ifdef _WIN32
  // Elsewhere the bytes are taken as they are; on Windows they are read in
  // the console's code page, which the wine suite sets to 936.
  EXPECT_TRUE(pub::isValidUtf8(pub::firstErrorLine("DNS \xC3\xFB\xB3\xC6\r\n")));
#else
  EXPECT_EQ(pub::firstErrorLine("DNS \xC3\xFB\xB3\xC6\r\n"), "DNS \xC3\xFB\xB3\xC6");
#endif
}

}  // namespace
