// Records as the logger makes and routes them, through a recording sink:
// no socket, no console.
#include <gtest/gtest.h>

#include <functional>

#include "public/env.h"
#include "public/log.h"
#include "public/user.h"
#include "public/win.h"
#include "public/wxstruct.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ContextGuard;
using testing_support::Json;
using testing_support::RecordingSink;

// The system is set to Linux so that records take the network route and land in sink.sent;
// sink.shown receives those meant for the console. Tests that need the other route change the
// globals themselves.
class LogRecords : public testing::Test {
 protected:
  LogRecords() {
    pub::OS_Type = pub::OS_Type_Linux;
    pub::User_computername = "NBPC0042";
  }
  // The one record sent since the last call.
  Json onlyRecord() {
    EXPECT_EQ(sink.sent.size(), 1u);
    // EXPECT_EQ does not leave the function, so an empty list has to be handled before back() is
    // called.
    Json record = sink.sent.empty() ? Json() : Json::parse(sink.sent.back());
    sink.sent.clear();
    return record;
  }
  ContextGuard guard;
  RecordingSink sink;
};

TEST_F(LogRecords, OneRecordWithItsCallSiteInTheWireForm) {
  // The LOG call must stay directly below this statement, because the call site it records is
  // compared with this value further down.
  int line = __LINE__ + 1;
  pub::LOG("info", "CMD", "arp 192.168.0.15 <x>");
  ASSERT_EQ(sink.sent.size(), 1u);
  std::string wire = sink.sent[0];
  // Message is the last field, so its closing quote and brace end the record. The angle brackets
  // show that the escaped wire form is what reaches the sink.
  EXPECT_NE(wire.find(R"("Message":"arp 192.168.0.15 \u003cx\u003e"})"), std::string::npos);
  EXPECT_NE(wire.back(), '\n');
  Json first = onlyRecord();
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"_Time", "_Hook", "_Version", "_Host", "Level", "MsgType", "Message"}));
  // TestBody is the name GoogleTest gives the function that holds a test's code.
  EXPECT_EQ(first["_Hook"], "log_records_test.cpp:" + std::to_string(line) + ":TestBody");
  EXPECT_EQ(first["_Version"], "2.2.2");
  EXPECT_EQ(first["_Host"], "NBPC0042");
  EXPECT_EQ(first["Level"], "info");
  EXPECT_EQ(first["MsgType"], "CMD");
  pub::LOG("error", "", pub::Error("exit status 1"));
  Json second = onlyRecord();
  EXPECT_EQ(second["Level"], "error");
  EXPECT_EQ(second["MsgType"], "");
  EXPECT_EQ(second["Message"], "exit status 1");
}

TEST_F(LogRecords, AnOverLongMessageIsCutSoThatTheRecordFits) {
  struct Case {
    const char* what;
    std::string message;
    std::string unit;  // what the message repeats
  };
  // The sizes differ between the message and the wire: 5000 characters of 宁 are 15000 bytes in
  // both, while 9000 "<" grow to 54000 bytes once escaped. The limit applies to the encoded
  // record, so the cut has to be worked out from the encoded size.
  const Case cases[] = {
      {"70,000 ASCII bytes", std::string(70000, 'a'), "a"},
      {"Chinese, three bytes a character",
       [] {
         std::string text;
         for (int i = 0; i < 5000; ++i) text += "宁";
         return text;
       }(),
       "宁"},
      // Each '<' takes six bytes on the wire.
      {"characters sent escaped", std::string(9000, '<'), "<"},
      {"just over the bound", std::string(7900, 'b'), "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pub::LOG("error", "GetMacaddressFromIP", c.message);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_LE(sink.sent[0].size(), pub::MaxRecordBytes);
    // The widest unit here takes six bytes on the wire, so a gap of eight or more would mean that
    // another one could have been kept.
    EXPECT_GT(sink.sent[0].size(), pub::MaxRecordBytes - 8);  // nothing cut that would have fitted
    std::string message = onlyRecord()["Message"];
    size_t mark = message.rfind("…(");
    ASSERT_NE(mark, std::string::npos);
    std::string kept = message.substr(0, mark);
    // A remainder would mean a cut inside a character; for 宁 the kept part must be a multiple of
    // three bytes.
    EXPECT_EQ(kept.size() % c.unit.size(), 0u);
    EXPECT_EQ(c.message.compare(0, kept.size(), kept), 0);
    // The mark counts bytes of the original message, not of its escaped form: with 1000 of 9000
    // "<" kept it would say 8000.
    EXPECT_EQ(message.substr(mark), "…(" + std::to_string(c.message.size() - kept.size()) + " bytes cut)");
  }
  // A message that fits is never touched.
  pub::LOG("info", "CMD", std::string(7000, 'c'));
  EXPECT_EQ(onlyRecord()["Message"], std::string(7000, 'c'));
}

TEST(RecordBound, ARecordOfExactlyTheBoundGoesOutWholeAndOneByteMoreIsCutToIt) {
  pub::logs record{"2026-01-05 08:04:05 Monday", "win.cpp:31:execcmd_base", "2.2.2", "NBPC0042", "info", "CMD", ""};
  std::string empty = pub::encodeBoundedRecord(record);
  record.Message = std::string(pub::MaxRecordBytes - empty.size(), 'm');
  std::string whole = pub::encodeBoundedRecord(record);
  EXPECT_EQ(whole.size(), pub::MaxRecordBytes);
  EXPECT_EQ(whole.find("bytes cut"), std::string::npos);
  record.Message += 'm';
  std::string cut = pub::encodeBoundedRecord(record);
  EXPECT_EQ(cut.size(), pub::MaxRecordBytes);
  EXPECT_NE(cut.find("bytes cut)"), std::string::npos);
}

// The host name alone already exceeds the limit, so no cut of the message could make the record
// fit, and the message is then left whole as well.
TEST_F(LogRecords, OtherFieldsAreNeverCut) {
  pub::User_computername = std::string(9000, 'h');
  pub::LOG("info", "CMD", std::string(9000, 'm'));
  Json record = onlyRecord();
  EXPECT_EQ(record["Message"], std::string(9000, 'm'));
  EXPECT_EQ(record["_Host"], std::string(9000, 'h'));
}

TEST_F(LogRecords, ARecordWhoseCutMarkCannotFitGoesOutWhole) {
  // The host name is stretched until the record with an empty message is
  // just under the bound: the message does not fit, nor would its cut mark.
  const std::string message(40, 'm');
  pub::User_computername = "h";
  pub::LOG("info", "CMD", "");
  // The size of a record without host name and message; the 1 is the host "h". The digits of the
  // call site in _Hook are part of it, so the LOG calls in this test must have equally long ones,
  // and the same level and type.
  size_t overhead = sink.sent.back().size() - 1;
  sink.sent.clear();
  // The number of bytes left for the message. The mark "…(40 bytes cut)" takes 17 bytes, as the
  // ellipsis alone is three, so even 16 free bytes are one too few. The record then exceeds the
  // limit by 40 minus the free bytes.
  for (size_t under : {1u, 8u, 16u}) {
    SCOPED_TRACE(under);
    pub::User_computername = std::string(pub::MaxRecordBytes - under - overhead, 'h');
    pub::LOG("info", "CMD", message);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].size(), pub::MaxRecordBytes - under + message.size());
    EXPECT_EQ(onlyRecord()["Message"], message);
  }
  // With room for the mark, the message is cut as usual.
  pub::User_computername = std::string(pub::MaxRecordBytes - 40 - overhead, 'h');
  // Of the 40 free bytes the mark takes 17, which leaves room for 23 of the 80 letters.
  pub::LOG("info", "CMD", message + message);
  ASSERT_EQ(sink.sent.size(), 1u);
  EXPECT_LE(sink.sent[0].size(), pub::MaxRecordBytes);
  std::string cut = onlyRecord()["Message"];
  EXPECT_TRUE(cut.ends_with(" bytes cut)")) << cut;
}

// The name is read for each record and not stored at start-up, so records written before the name
// is filled in carry an empty host.
TEST_F(LogRecords, HostFollowsTheComputerNameAtTheTimeOfTheRecord) {
  pub::User_computername = "";
  pub::LOG("info", "CMD", "first");
  EXPECT_EQ(onlyRecord()["_Host"], "");
  pub::User_computername = "192.168.0.15";
  pub::LOG("info", "CMD", "second");
  EXPECT_EQ(onlyRecord()["_Host"], "192.168.0.15");
}

// The level is looked up at each call, so changing Loglevel takes effect with the next record.
TEST_F(LogRecords, DebugRecordsNeedTheDebugLevel) {
  pub::LOG("debug", "x", "dropped");
  EXPECT_TRUE(sink.sent.empty());
  pub::Loglevel = "debug";
  pub::LOG("debug", "x", "kept");
  EXPECT_EQ(onlyRecord()["Message"], "kept");
}

// One combination of system, computer name and logon server, with console telling whether its
// records should be shown instead of sent.
struct RouteCase {
  const char* what;
  int osType;
  const char* computername;
  const char* logonserver;
  bool console;
};

TEST_F(LogRecords, RoutesToTheConsoleOnlyOnAWindowsDomainServer) {
  // Three things must hold together: the system is Windows, the computer itself is a domain
  // server, and the logon server is one too, though not necessarily the same one. Names are
  // compared with regard to case, so \\nbdc0001 does not count.
  const RouteCase cases[] = {
      {"Windows controller, domain logon", pub::OS_Type_Windows, "NBDC0001", "\\\\NBDC0001", true},
      {"Windows controller, logon by a peer", pub::OS_Type_Windows, "NBDC0001", "\\\\NBDC0002", true},
      {"Windows workstation", pub::OS_Type_Windows, "NBPC0042", "\\\\NBDC0001", false},
      {"Windows controller, foreign logon", pub::OS_Type_Windows, "NBDC0001", "\\\\OTHERDC1", false},
      {"Windows controller, logon server in lower case", pub::OS_Type_Windows, "NBDC0001", "\\\\nbdc0001", false},
      {"Windows, no logon server", pub::OS_Type_Windows, "NBPC0042", "", false},
      {"Linux with a controller's names", pub::OS_Type_Linux, "NBDC0001", "\\\\NBDC0001", false},
      {"macOS with a controller's names", pub::OS_Type_MacOS, "NBDC0001", "\\\\NBDC0001", false},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.what);
    pub::OS_Type = c.osType;
    pub::User_computername = c.computername;
    pub::User_logonserver = c.logonserver;
    EXPECT_EQ(pub::recordsToConsole(), c.console);
    pub::LOG("warn", "CMD", "routed");
    // A record takes exactly one route, so each branch also checks that the other list is empty.
    // The console gets the level beside the same JSON text, which lets it treat levels differently
    // without decoding the record.
    if (c.console) {
      EXPECT_TRUE(sink.sent.empty());
      ASSERT_EQ(sink.shown.size(), 1u);
      EXPECT_EQ(sink.shown[0].first, "warn");
      EXPECT_EQ(Json::parse(sink.shown[0].second)["Message"], "routed");
    } else {
      EXPECT_TRUE(sink.shown.empty());
      EXPECT_EQ(onlyRecord()["Message"], "routed");
    }
    // Both lists are emptied here because onlyRecord clears only sent, and a shown record would
    // otherwise count in the next case.
    sink.sent.clear();
    sink.shown.clear();
  }
}

TEST_F(LogRecords, WithNoSinkARecordIsDropped) {
  // installRecordSink returns the sink it replaces. It is put back before the check, so that the
  // fixture ends with its own sink in place.
  pub::RecordSink* mine = pub::installRecordSink(nullptr);
  pub::LOG("info", "CMD", "nowhere to go");
  pub::installRecordSink(mine);
  EXPECT_TRUE(sink.sent.empty());
}

// One writer per message type, as the record table gives them: each row
// makes one record without starting a program.
TEST_F(LogRecords, EachMessageTypeHasItsOneWriter) {
  pub::ChildLimit afterTimeOut;
  afterTimeOut.afterTimeOut = true;
  struct Row {
    const char* msgType;
    const char* writer;
    std::function<void()> write;
  };
  const Row rows[] = {
      {"CMD", "execcmd_base", [] { pub::execcmd_base("arp -a"); }},
      {"CMD", "execcmd_base", [] { pub::execcmd_base(pub::ShellCommand{"arp 192.168.0.15 | awk '{print $4}'"}); }},
      {"execcmd_base", "Execcmd_output", [] { pub::Execcmd_output("", pub::ChildLimit{}); }},
      {"CombinedOutput", "Execcmd_output", [&] { pub::Execcmd_output("arp -a", afterTimeOut); }},
      {"CombinedOutput", "Execcmd_output",
       [&] { pub::Execcmd_output(pub::ShellCommand{"arp 192.168.0.15 | awk '{print $4}'"}, afterTimeOut); }},
      {"PSCommandOutputNoSplit", "PSCommandOutputNoSplit",
       [&] { pub::GetMacaddressFromIP("192.168.0.15", afterTimeOut); }},
      {"GetMultiIPFromNslookup", "GetMultiIPFromNslookup",
       [] {
         pub::User_logonserver = "\\bad name";
         pub::GetMultiIPFromNslookup(pub::ChildLimit{});
       }},
      {"GetMacaddressFromIP", "GetMacaddressFromIP", [] { pub::GetMacaddressFromIP("WARNING: x", {}); }},
      {"Parse Json Error", "ParseJson",
       [] {
         pub::WxToken token;
         pub::ParseJson("<html>", token);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.msgType) + " by " + row.writer);
    sink.sent.clear();
    row.write();
    Json record = onlyRecord();
    EXPECT_EQ(record["MsgType"], row.msgType);
    std::string hook = record["_Hook"];
    EXPECT_EQ(hook.substr(hook.rfind(':') + 1), row.writer) << hook;
  }
}

// Each record names the operation that writes it.
TEST_F(LogRecords, ACommandsRecordsNameTheirWriters) {
  // Nothing starts: the program is not found.
  EXPECT_EQ(pub::Execcmd_output("collector-missing-program x", pub::ChildLimit{}), "");
  // The command is logged before the start is tried, so a program that cannot start still leaves
  // its command line, followed by the error. The two come from different functions, as their _Hook
  // values show.
  ASSERT_EQ(sink.sent.size(), 2u);
  Json cmd = Json::parse(sink.sent[0]);
  Json failed = Json::parse(sink.sent[1]);
  EXPECT_EQ(cmd["MsgType"], "CMD");
  EXPECT_EQ(cmd["Message"], "collector-missing-program x");
  EXPECT_TRUE(cmd["_Hook"].get<std::string>().starts_with("win.cpp:")) << cmd["_Hook"];
  EXPECT_TRUE(cmd["_Hook"].get<std::string>().ends_with(":execcmd_base")) << cmd["_Hook"];
  EXPECT_EQ(failed["MsgType"], "CombinedOutput");
  EXPECT_TRUE(failed["_Hook"].get<std::string>().ends_with(":Execcmd_output")) << failed["_Hook"];
}

// ParseJson writes the record itself and also returns the error, so a caller need not log the same
// failure again. Both reply types are tried, and _Hook must name ParseJson for each.
TEST_F(LogRecords, AReplyThatDoesNotDecodeIsLoggedByParseJson) {
  pub::WxToken token;
  EXPECT_TRUE(pub::ParseJson("<html>", token));
  Json record = onlyRecord();
  EXPECT_EQ(record["MsgType"], "Parse Json Error");
  EXPECT_TRUE(record["_Hook"].get<std::string>().starts_with("wxstruct.cpp:")) << record["_Hook"];
  EXPECT_TRUE(record["_Hook"].get<std::string>().ends_with(":ParseJson")) << record["_Hook"];
  pub::WxSendMsgRec reply;
  EXPECT_TRUE(pub::ParseJson("[1]", reply));
  EXPECT_TRUE(onlyRecord()["_Hook"].get<std::string>().ends_with(":ParseJson"));
}

}  // namespace
