#include "collector/flags.h"

#include <gtest/gtest.h>

#include "collector/collector.h"

namespace {

using collector::FlagOutcome;

struct FlagCase {
  std::vector<std::string> args;
  FlagOutcome::Kind kind;
  std::string error;
  std::string region;
  std::string name;
};

TEST(FlagParser, FollowsTheOptionConventions) {
  using K = FlagOutcome::Kind;
  // Parsing stops at the first argument that is not a flag, which includes "-", "--" and the empty
  // string, so a later -region is ignored. A flag without "=" takes the next argument whatever it
  // looks like: "-region -name" gives the region "-name". Only the first "=" separates, so
  // -name=a=b gives "a=b". In the last case name is already "a" when -region fails, since values
  // stored before an error stay.
  const FlagCase cases[] = {
      {{}, K::Parsed, "", "", ""},
      {{"-region", "宁波", "-name", "x"}, K::Parsed, "", "宁波", "x"},
      {{"--region=宁波", "--name", "x"}, K::Parsed, "", "宁波", "x"},
      {{"-region="}, K::Parsed, "", "", ""},
      {{"-region", "-name"}, K::Parsed, "", "-name", ""},
      {{"-name=a=b"}, K::Parsed, "", "", "a=b"},
      {{"-name", "a", "-name", "b"}, K::Parsed, "", "", "b"},
      {{"-name", "a", "stop", "-region", "r"}, K::Parsed, "", "", "a"},
      {{"-name", "a", "-", "-region", "r"}, K::Parsed, "", "", "a"},
      {{"-name", "a", "--", "-region", "r"}, K::Parsed, "", "", "a"},
      {{"x"}, K::Parsed, "", "", ""},
      {{""}, K::Parsed, "", "", ""},
      {{"-h"}, K::Help, "", "", ""},
      {{"--help"}, K::Help, "", "", ""},
      {{"-help=yes"}, K::Help, "", "", ""},
      {{"-foo"}, K::Error, "flag provided but not defined: -foo", "", ""},
      {{"--foo=1"}, K::Error, "flag provided but not defined: -foo", "", ""},
      {{"---x"}, K::Error, "bad flag syntax: ---x", "", ""},
      {{"-=x"}, K::Error, "bad flag syntax: -=x", "", ""},
      {{"--=x"}, K::Error, "bad flag syntax: --=x", "", ""},
      {{"-name"}, K::Error, "flag needs an argument: -name", "", ""},
      {{"-name", "a", "-region"}, K::Error, "flag needs an argument: -region", "", "a"},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string region, dept, name;
    // The flags write straight into these strings, which are new for each case so that no value
    // carries over.
    std::vector<collector::StringFlag> flags = {{"region", "r", &region}, {"dept", "d", &dept}, {"name", "n", &name}};
    FlagOutcome outcome = collector::parseFlags(flags, c.args);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(region, c.region);
    EXPECT_EQ(name, c.name);
  }
}

TEST(FlagParser, UsageListsTheFlagsInNameOrder) {
  std::string a, b;
  // zeta is given first and must still come out after alpha.
  EXPECT_EQ(collector::usageText("./t", {{"zeta", "last", &a}, {"alpha", "first", &b}}),
            "Usage of ./t:\n  -alpha string\n    \tfirst\n  -zeta string\n    \tlast\n");
}

// The process's exit status for each outcome: 0 for help, 2 for a flag
// error, -1 for a missing value; a record only when all is given.
TEST(FlagParser, TheExitStatusOfEachOutcome) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    bool parsed;
  };
  const Case cases[] = {
      {{"asset-collector", "-h"}, 0, false},
      {{"asset-collector", "-foo"}, 2, false},
      {{"asset-collector", "-name"}, 2, false},
      {{"asset-collector", "-name", "x"}, -1, false},
      {{"asset-collector", "-region", "宁波"}, -1, false},
      {{"asset-collector", "-region", "宁波", "-name", "x"}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    collector::ParsedFlags parsed = collector::parseFlag(c.argv);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(parsed.exitStatus, c.status);
    EXPECT_EQ(parsed.info.has_value(), c.parsed);
  }
}

}  // namespace
