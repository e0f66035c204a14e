#include "collector/information.h"

#include <gtest/gtest.h>

#include <fstream>

#include "public/env.h"
#include "public/interfaces.h"
#include "public/run.h"
#include "public/user.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

// The arp pipeline, run for real with a test double on PATH.
namespace {

#ifndef _WIN32
class ArpLookup : public testing::Test {
 protected:
  // dir is declared before path, so the directory exists when PATH is built from it and is removed
  // only after path is destroyed.
  ArpLookup() : path({{"PATH", dir.path().string() + ":" + pub::GetEnv("PATH")}}) {
    pub::OS_Type = pub::OS_Type_Linux;
    pub::User_computername = "";
    pub::ServerLogDaemon = receiver.endpoint();
  }
  void arpAnswers(const std::string& line) {
    // The script puts the line in single quotes, so line must not contain one.
    testing_support::writeScript(dir.path() / "arp", "echo '" + line + "'\n");
  }
  std::string macsFor(std::vector<std::string> ips) {
    collector::information info;
    info.ips = std::move(ips);
    testing::internal::CaptureStdout();
    info.GetMACAddress(guard.run());
    return testing::internal::GetCapturedStdout();
  }
  testing_support::ContextGuard guard;
  testing_support::TempDir dir;
  testing_support::ScopedEnv path;
  testing_support::UdpReceiver receiver;
};

TEST_F(ArpLookup, UsesTheFourthFieldOfTheAnswer) {
  arpAnswers("? (192.168.0.15) at 0:1c:42:a:b:c on en0 permanent [ethernet]");
  EXPECT_EQ(macsFor({"192.168.0.15"}), "192.168.0.15\n[0:1c:42:a:b:c]\n");
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_EQ(datagrams.size(), 1u);
  testing_support::Json record = testing_support::Json::parse(datagrams[0]);
  EXPECT_EQ(record["MsgType"], "CMD");
  EXPECT_EQ(record["Message"], "arp 192.168.0.15 | awk '{print $4}'");
  // Logged like any command, by the command runner.
  EXPECT_TRUE(record["_Hook"].get<std::string>().starts_with("win.cpp:")) << record["_Hook"];
  EXPECT_TRUE(record["_Hook"].get<std::string>().ends_with(":execcmd_base")) << record["_Hook"];
}

TEST_F(ArpLookup, FallsBackToTheInterfaceOwnAddress) {
  // What Linux answers for an address of the machine itself.
  arpAnswers("127.0.0.1 (127.0.0.1) -- no entry");
  // The fourth field is "no", not an address; the zeros are the loopback interface's own address.
  EXPECT_EQ(macsFor({"127.0.0.1"}), "127.0.0.1\n[00:00:00:00:00:00]\n");
  EXPECT_EQ(receiver.drain().size(), 1u);
}

TEST_F(ArpLookup, AfterATimedOutQueryTheRemainingAddressesAreSkipped) {
  pub::Settings settings = testing_support::testSettings();
  settings.childTimeoutSeconds = 1;
  guard.restart(settings);
  testing_support::writeScript(dir.path() / "arp", "sleep 30\n");
  // Three empty results joined by single blanks print as two blanks between the brackets.
  EXPECT_EQ(macsFor({"10.0.0.1", "10.0.0.2", "10.0.0.3"}), "10.0.0.1\n10.0.0.2\n10.0.0.3\n[  ]\n");
  std::vector<std::pair<std::string, std::string>> got;
  for (const std::string& datagram : receiver.drain()) {
    testing_support::Json record = testing_support::Json::parse(datagram);
    got.emplace_back(record["MsgType"], record["Message"]);
  }
  // Only the first address has a CMD record, since the others are not started; each of those
  // leaves its own skip record.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"CMD", "arp 10.0.0.1 | awk '{print $4}'"},
                     {"CombinedOutput", "timed out after 1 s"},
                     {"CombinedOutput", "arp 10.0.0.2 | awk '{print $4}': skipped after an earlier time-out"},
                     {"CombinedOutput", "arp 10.0.0.3 | awk '{print $4}': skipped after an earlier time-out"},
                 }));
}

// Each query has its own child limit: three answers of 1.2 s each under a
// limit of 2 s all arrive.
TEST_F(ArpLookup, EachQueryHasItsOwnChildLimit) {
  pub::Settings settings = testing_support::testSettings();
  settings.childTimeoutSeconds = 2;
  guard.restart(settings);
  testing_support::writeScript(dir.path() / "arp", "sleep 1.2\necho \"? ($1) at 0:1c:42:a:b:${1##*.} on en0\"\n");
  EXPECT_EQ(macsFor({"10.0.0.1", "10.0.0.2", "10.0.0.3"}),
            "10.0.0.1\n10.0.0.2\n10.0.0.3\n[0:1c:42:a:b:1 0:1c:42:a:b:2 0:1c:42:a:b:3]\n");
}

TEST_F(ArpLookup, NothingRunsForAnAddressThatIsNotDotted) {
  // The fourth field would be a usable address, so the empty brackets show that the script was not
  // asked.
  arpAnswers("x x x aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(macsFor({"1.2.3.4; touch pwned"}), "1.2.3.4; touch pwned\n[]\n");
  EXPECT_TRUE(receiver.drain().empty());
}
#endif

}  // namespace
