#include "public/win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "collector/information.h"
#include "public/env.h"
#include "public/log.h"
#include "public/run.h"
#include "public/user.h"
#include "tests/support/json.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ContextGuard;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::UdpReceiver;
using testing_support::writeScript;

struct Record {
  std::string level, msgtype, message;
};

// Draining takes the records away, so a call returns what was logged since the one before. Loops
// rely on this to count the records of one case at a time.
std::vector<Record> records(UdpReceiver& receiver) {
  std::vector<Record> out;
  for (const std::string& datagram : receiver.drain()) {
    testing_support::Json json = testing_support::Json::parse(datagram);
    out.push_back({json["Level"], json["MsgType"], json["Message"]});
  }
  return out;
}

// A machine of the domain, with test doubles first on PATH.
class CommandRunner : public testing::Test {
 protected:
  // Members are built in the order of their declaration: dir must come before path, which reads
  // it, and the receiver is ready before the body asks for its endpoint.
  CommandRunner() : path({{"PATH", dir.path().string() + ":" + pub::GetEnv("PATH")}}) {
    pub::OS_Type = pub::OS_Type_Windows;
    pub::User_computername = "NBPC0042";
    pub::User_logonserver = "\\\\NBDC0001";
    pub::ServerLogDaemon = receiver.endpoint();
    // Records every call, then answers from files named after the query.
    writeScript(dir.path() / "powershell",
                "d=$(dirname \"$0\")\n"
                "{ for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> \"$d/powershell.calls\"\n"
                "echo 'noise on stderr' >&2\n"
                "case \"$*\" in\n"
                // The Part's form (-server \\NAME) answers from dns.*, the
                // bare name from dns-bare.*.
                "  *'-server \\\\'*) f=dns ;;\n"
                "  *Resolve-DnsName*) f=dns-bare ;;\n"
                "  *Get-NetAdapter*) f=mac-$(echo \"$*\" | sed 's/.*-IPAddress \\([^)]*\\)).*/\\1/') ;;\n"
                "esac\n"
                "[ -f \"$d/$f.out\" ] && cat \"$d/$f.out\"\n"
                "exit $(cat \"$d/$f.status\" 2>/dev/null || echo 0)\n");
    // Arguments are noted without a newline, so two calls appear side by side, as in
    // [/fqdn][/fqdn]. A missing status file means exit status 0.
    writeScript(dir.path() / "whoami",
                "d=$(dirname \"$0\")\n"
                "printf '[%s]' \"$@\" >> \"$d/whoami.calls\"\n"
                "cat \"$d/whoami.out\"\n"
                "exit $(cat \"$d/whoami.status\" 2>/dev/null || echo 0)\n");
    writeScript(dir.path() / "args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    writeScript(dir.path() / "fails", "echo 'printed before failing'\nexit 1\n");
  }
  // Binary mode passes CRLF, NUL and GBK bytes through unchanged. The status is written on each
  // call, so a success also clears a failure that an earlier round left under the same name.
  void answer(const std::string& name, const std::string& bytes, int status = 0) {
    std::ofstream(dir.path() / (name + ".out"), std::ios::binary) << bytes;
    std::ofstream(dir.path() / (name + ".status")) << status;
  }
  // A script that was never started has left no file, which is reported as an empty string.
  std::string calls(const std::string& program) {
    return std::filesystem::exists(dir.path() / (program + ".calls")) ? readFile(dir.path() / (program + ".calls"))
                                                                      : "";
  }
  // The run's limit for each child.
  pub::ChildLimit limit() { return guard.run().childLimit(); }
  // Each child may run one second.
  void childLimitOfOneSecond() {
    // The limit takes effect through the restart, so limit() has to be called after this function;
    // a value taken earlier belongs to the run before.
    pub::Settings settings = testing_support::testSettings();
    settings.childTimeoutSeconds = 1;
    guard.restart(settings);
  }
  ContextGuard guard;
  TempDir dir;
  ScopedEnv path;
  UdpReceiver receiver;
};

TEST_F(CommandRunner, SplitsAtEveryBlankAndLogsTheWholeLine) {
  struct Case {
    std::string line;
    std::string app;
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{"a  b", "a", {"", "b"}}, Case{"prog", "prog", {}}, Case{"a ", "a", {""}},
                        Case{" a", "", {"a"}}, Case{"p x y", "p", {"x", "y"}}}) {
    SCOPED_TRACE(c.line);
    pub::CommandParts parts = pub::execcmd_base(c.line);
    EXPECT_EQ(parts.err, pub::Error());
    EXPECT_EQ(parts.app, c.app);
    EXPECT_EQ(parts.appargs, c.args);
    std::vector<Record> logged = records(receiver);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, "info");
    EXPECT_EQ(logged[0].msgtype, "CMD");
    EXPECT_EQ(logged[0].message, c.line);
  }
}

TEST_F(CommandRunner, ExeccmdOutputCases) {
  struct Case {
    const char* what;
    std::string line;
    std::string output;
    std::vector<std::string> types;
    std::string errorMessage;
  };
  // Types lists the expected records in order. An empty line is refused before any CMD record, and
  // a program that exits with 1 loses what it printed. The doubled blank in the second case
  // reaches the script as an empty argument.
  const Case cases[] = {
      {"empty line", "", "", {"execcmd_base"}, "NULL COMMAND"},
      {"two blanks", "args a  b", "[a][][b]", {"CMD"}, ""},
      {"prints and exits 1", "fails now", "", {"CMD", "CombinedOutput"}, "exit status 1"},
      {"missing program",
       "collector-missing x",
       "",
       {"CMD", "CombinedOutput"},
       "exec: \"collector-missing\": executable file not found in PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pub::Execcmd_output(c.line, limit()), c.output);
    std::vector<Record> logged = records(receiver);
    ASSERT_EQ(logged.size(), c.types.size());
    for (size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i].msgtype, c.types[i]);
    if (!c.errorMessage.empty()) {
      EXPECT_EQ(logged.back().level, "error");
      EXPECT_EQ(logged.back().message, c.errorMessage);
    }
  }
}

TEST_F(CommandRunner, DnsQueryWithTwoAddressesInCrlfOutput) {
  answer("dns", "192.168.0.15\r\n10.0.0.2\r\n");
  EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), (std::vector<std::string>{"192.168.0.15", "10.0.0.2"}));
  // The empty brackets before [-server] come from the two blanks in the command text: the split
  // keeps an empty argument there, and the script receives it.
  EXPECT_EQ(calls("powershell"),
            "[-command][(Resolve-DnsName][$env:computername][][-server][\\\\NBDC0001][-Type][A).IPAddress]\n");
  std::vector<Record> logged = records(receiver);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].message,
            "powershell -command (Resolve-DnsName $env:computername  -server \\\\NBDC0001 -Type A).IPAddress");
}

// A PowerShell profile runs for the DNS query too: its lines are not
// addresses, and one record tells them.
TEST_F(CommandRunner, DnsAnswerLinesThatAreNoAddressesAreSkippedAndToldOnce) {
  struct Case {
    const char* what;
    std::string answer;
    std::vector<std::string> ips;
    std::string told;  // the one record's message, "" for none
  };
  std::string profile;
  for (int i = 0; i < 2000; ++i) profile += "profile line " + std::to_string(i) + "\r\n";
  const Case cases[] = {
      {"a warning and a profile's timing first",
       "WARNING: the module is old\r\nLoading personal profile took 812ms.\r\n192.168.0.15\r\n\r\n10.0.0.2\r\n",
       {"192.168.0.15", "10.0.0.2"},
       "DNS answer: 2 lines not an IPv4 address skipped, the first: \"WARNING: the module is old\""},
      {"2,000 lines of a profile",
       profile + "192.168.0.15\r\n",
       {"192.168.0.15"},
       "DNS answer: 2000 lines not an IPv4 address skipped, the first: \"profile line 0\""},
      {"addresses only", "192.168.0.15\r\n", {"192.168.0.15"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer("dns", c.answer);
    EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), c.ips);
    std::vector<std::string> told;
    for (const Record& r : records(receiver)) {
      if (r.msgtype != "CMD") told.push_back(r.message);
    }
    EXPECT_EQ(told, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
  }
}

TEST_F(CommandRunner, DnsQueryEmptyOrFailingGivesOneEmptyEntry) {
  const std::string first =
      "powershell -command (Resolve-DnsName $env:computername  -server \\\\NBDC0001 -Type A).IPAddress";
  const std::string bare =
      "powershell -command (Resolve-DnsName $env:computername  -server NBDC0001 -Type A).IPAddress";
  for (int status : {0, 1}) {
    SCOPED_TRACE(status);
    // In the failing round the script prints a good address and then exits with 1, so the empty
    // result shows that output of a failed query is not used.
    answer("dns", status ? "192.168.0.15\r\n" : "", status);
    answer("dns-bare", status ? "192.168.0.15\r\n" : "", status);
    EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), std::vector<std::string>{""});
    // Both forms were tried, each as its own CMD record; a failure leaves
    // one error record each, with the first line PowerShell wrote on
    // standard error.
    std::vector<Record> logged = records(receiver);
    // Without a failure the two CMD records stand alone; an empty answer is no error. In the
    // failing round an error record follows each CMD directly, which shows that the second form
    // starts only after the first has been reported.
    std::vector<std::pair<std::string, std::string>> got, expected = {{"CMD", first}, {"CMD", bare}};
    if (status) {
      expected = {{"CMD", first},
                  {"PSCommandOutputNoSplit", first + ": exit status 1: noise on stderr"},
                  {"CMD", bare},
                  {"PSCommandOutputNoSplit", bare + ": exit status 1: noise on stderr"}};
    }
    for (const Record& r : logged) got.emplace_back(r.msgtype, r.message);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(CommandRunner, TheBareLogonServerNameIsTriedWhenTheFirstFormFindsNothing) {
  for (int status : {1, 0}) {
    SCOPED_TRACE(status);
    // The script appends to its call file, so the first round's lines must go before the second
    // round compares the whole text.
    std::filesystem::remove(dir.path() / "powershell.calls");
    answer("dns", "", status);  // refused, or no address
    answer("dns-bare", "192.168.0.15\r\n");
    EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), std::vector<std::string>{"192.168.0.15"});
    EXPECT_EQ(calls("powershell"),
              "[-command][(Resolve-DnsName][$env:computername][][-server][\\\\NBDC0001][-Type][A).IPAddress]\n"
              "[-command][(Resolve-DnsName][$env:computername][][-server][NBDC0001][-Type][A).IPAddress]\n");
    // A refusal of the first form is an error record of its own.
    EXPECT_EQ(records(receiver).size(), status ? 3u : 2u);
  }
}

TEST_F(CommandRunner, MacQueryPerAddressInOrder) {
  // The script cuts the address out of the -IPAddress argument and answers from the file of that
  // name, so each address has its own answer and a mix-up would show.
  answer("mac-192.168.0.15", "00-1C-42-0A-0B-0C\r\n");
  answer("mac-10.0.0.2", "AA-BB-CC-DD-EE-FF\r\n");
  EXPECT_EQ(pub::GetMacaddressFromIP("192.168.0.15", limit()).text, "00-1C-42-0A-0B-0C");
  EXPECT_EQ(pub::GetMacaddressFromIP("10.0.0.2", limit()).text, "AA-BB-CC-DD-EE-FF");
  EXPECT_EQ(
      calls("powershell"),
      "[-command][(Get-NetAdapter][-InterfaceIndex][(Get-NetIPAddress][-IPAddress][192.168.0.15).InterfaceIndex][)."
      "MacAddress]\n"
      "[-command][(Get-NetAdapter][-InterfaceIndex][(Get-NetIPAddress][-IPAddress][10.0.0.2).InterfaceIndex][)."
      "MacAddress]\n");
  // The text is printed, but with exit status 1, and so must not come back as a hardware address.
  answer("mac-10.0.0.3", "ignored", 1);
  EXPECT_EQ(pub::GetMacaddressFromIP("10.0.0.3", limit()).text, "");
}

TEST_F(CommandRunner, HostileTextNeverReachesPowerShellAndEachRefusalIsLogged) {
  // Besides blanks, quotes and shell characters, the list holds a name without the leading
  // backslashes, the backslashes alone, an empty name and one outside ASCII. All are refused.
  for (const char* server : {"\\\\NBDC0001 -x;calc", "\\\\NBDC0001)\nRemove-Item", "NBDC0001", "\\\\", "\\\\a$b", "",
                             "\\\\a'b", "\\\\a`b", "\\\\a\"b", "\\\\\xE5\xAE\x81\xE6\xB3\xA2"}) {
    SCOPED_TRACE(server);
    pub::User_logonserver = server;
    EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), std::vector<std::string>{""});
    std::vector<Record> logged = records(receiver);
    // A single record means that neither form of the query got as far as its CMD record.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, "error");
    EXPECT_EQ(logged[0].msgtype, "GetMultiIPFromNslookup");
    EXPECT_EQ(logged[0].message,
              "logon server \"" + std::string(server) + "\" is not \\\\ and a host name: DNS query skipped");
  }
  // The last entry is a valid address, but IPv6, and is refused because the query takes IPv4 only.
  for (const char* ip : {"1.2.3.4;Remove-Item x", "1.2.3.4).InterfaceIndex; calc; (", "$(calc)", "::1"}) {
    SCOPED_TRACE(ip);
    EXPECT_EQ(pub::GetMacaddressFromIP(ip, limit()).text, "");
    std::vector<Record> logged = records(receiver);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].msgtype, "GetMacaddressFromIP");
    EXPECT_EQ(logged[0].message, "DNS answer \"" + std::string(ip) + "\" is not an IPv4 address");
  }
  // No answer at all is the DNS step's to report.
  EXPECT_EQ(pub::GetMacaddressFromIP("", limit()).text, "");
  EXPECT_TRUE(records(receiver).empty());
  // No call was noted over both loops, so each refusal came before a process was started.
  EXPECT_EQ(calls("powershell"), "");
}

TEST_F(CommandRunner, AQueryThatTimesOutLeavesOneRecordAndIsNotRetried) {
  childLimitOfOneSecond();
  // This replaces the answering script by one that outlasts the one-second limit.
  writeScript(dir.path() / "powershell", "sleep 30\n");
  EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), std::vector<std::string>{""});
  EXPECT_EQ(pub::GetMacaddressFromIP("10.0.0.2", limit()).text, "");
  const std::string dns =
      "powershell -command (Resolve-DnsName $env:computername  -server \\\\NBDC0001 -Type A).IPAddress";
  const std::string mac =
      "powershell -command (Get-NetAdapter -InterfaceIndex (Get-NetIPAddress -IPAddress 10.0.0.2).InterfaceIndex "
      ").MacAddress";
  std::vector<Record> logged = records(receiver);
  // Each query leaves its CMD record and one error. A retry with the bare server name would add
  // another CMD record between them.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0].message, dns);
  EXPECT_EQ(logged[1].msgtype, "PSCommandOutputNoSplit");
  EXPECT_EQ(logged[1].message, dns + ": timed out after 1 s");
  EXPECT_EQ(logged[2].message, mac);
  EXPECT_EQ(logged[3].level, "error");
  EXPECT_EQ(logged[3].message, mac + ": timed out after 1 s");
}

TEST_F(CommandRunner, APowerShellThatCannotStartOrFailsLeavesOneRecordSayingWhy) {
  const std::string dns =
      "powershell -command (Resolve-DnsName $env:computername  -server \\\\NBDC0001 -Type A).IPAddress";
  // The first case needs the program to be absent, so the script goes before the loop and the
  // "missing" case must stay first: later cases write the script again.
  std::filesystem::remove(dir.path() / "powershell");
  std::ofstream(dir.path() / "notaprogram") << "MZ, but not a program\n";
  std::filesystem::permissions(dir.path() / "notaprogram", std::filesystem::perms::owner_all);
  struct Case {
    const char* what;
    std::string script;  // "" = no powershell at all
    std::string reason;
  };
  // The reason is the first line of standard error that is not blank, with blanks at its end
  // removed. Without such a line the exit status stands alone. In the last case the bytes 377 376
  // are the UTF-16 little-endian mark, and the text after them decodes to "deny".
  const Case cases[] = {
      {"missing", "", "exec: \"powershell\": executable file not found in PATH"},
      {"exits 1 with an error line", "echo >&2\necho 'Resolve-DnsName : access denied ' >&2\necho more >&2\nexit 1\n",
       "exit status 1: Resolve-DnsName : access denied"},
      {"exits 1 without a word", "exit 1\n", "exit status 1"},
      {"UTF-16 error output", "printf '\\377\\376d\\000e\\000n\\000y\\000\\r\\000\\n\\000' >&2\nexit 5\n",
       "exit status 5: deny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.script.empty()) writeScript(dir.path() / "powershell", c.script);
    // "powershell -command " is 20 characters long, and the function puts it in front itself, so
    // it gets the rest while the log shows the whole line.
    pub::TextResult result = pub::PSCommandOutputNoSplit(dns.substr(20), limit());
    EXPECT_TRUE(result.err);
    std::vector<Record> logged = records(receiver);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].message, dns);
    EXPECT_EQ(logged[1].level, "error");
    EXPECT_EQ(logged[1].msgtype, "PSCommandOutputNoSplit");
    EXPECT_EQ(logged[1].message, dns + ": " + c.reason);
  }
}

TEST_F(CommandRunner, ByteOrderMarksAndUtf16OutputKeepEveryAddress) {
  // What PowerShell writes when its output encoding is Unicode.
  std::string utf16 = "\xFF\xFE";
  // An ASCII character in UTF-16 little-endian is its own byte followed by a zero byte.
  for (char c : std::string("192.168.0.15\r\n10.0.0.2\r\n")) utf16 += {c, '\0'};
  // The literal is split after the mark because a hex escape takes in all hex digits that follow:
  // joined to it, the 1 of 192 would become part of \xBF.
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF"
                                               "192.168.0.15\r\n10.0.0.2\r\n"),
                                   utf16}) {
    answer("dns", bytes);
    EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), (std::vector<std::string>{"192.168.0.15", "10.0.0.2"}));
    // One record means that the first form was enough: with the mark left on, the answer would not
    // have gone through without an error or a second query.
    EXPECT_EQ(records(receiver).size(), 1u);
  }
  answer("mac-10.0.0.2",
         "\xEF\xBB\xBF"
         "AA-BB-CC-DD-EE-FF\r\n");
  EXPECT_EQ(pub::GetMacaddressFromIP("10.0.0.2", limit()).text, "AA-BB-CC-DD-EE-FF");
}

TEST_F(CommandRunner, AnAdapterQueryOfSeveralLinesKeepsTheFirstAndNamesTheRest) {
  // The blank line between the first two addresses is not counted, so the message speaks of 3
  // lines, not 4.
  answer("mac-10.0.0.2", "AA-BB-CC-DD-EE-FF\r\n\r\n00-15-5D-01-02-03\r\n02-00-4C-4F-4F-50\r\n");
  EXPECT_EQ(pub::GetMacaddressFromIP("10.0.0.2", limit()).text, "AA-BB-CC-DD-EE-FF");
  std::vector<Record> logged = records(receiver);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].level, "error");
  EXPECT_EQ(logged[1].msgtype, "GetMacaddressFromIP");
  EXPECT_EQ(logged[1].message,
            "adapter query for 10.0.0.2 answered 3 lines: kept AA-BB-CC-DD-EE-FF, dropped 00-15-5D-01-02-03 "
            "02-00-4C-4F-4F-50");
}

TEST_F(CommandRunner, AHugeAnswerLineArrivesCutInsteadOfLost) {
  answer("dns", std::string(70000, '9') + "\r\n");
  std::vector<std::string> ips = pub::GetMultiIPFromNslookup(limit());
  // Not an address: skipped, and the list holds one empty entry.
  EXPECT_EQ(ips, std::vector<std::string>{""});
  std::vector<std::string> datagrams = receiver.drain();
  ASSERT_FALSE(datagrams.empty());
  EXPECT_LE(datagrams.back().size(), pub::MaxRecordBytes);
  std::string message = testing_support::Json::parse(datagrams.back())["Message"];
  EXPECT_TRUE(message.starts_with("DNS answer: 1 line not an IPv4 address skipped, the first: \"999"))
      << message.substr(0, 80);
  EXPECT_TRUE(message.ends_with(" bytes cut)")) << message.substr(message.size() - 40);
}

TEST_F(CommandRunner, AfterATimedOutAdapterQueryTheRemainingAddressesAreSkipped) {
  childLimitOfOneSecond();
  answer("mac-10.0.0.1", "AA-BB-CC-DD-EE-01\r\n");
  std::ofstream(dir.path() / "mac-10.0.0.2.sleep") << "30";
  writeScript(dir.path() / "powershell",
              "d=$(dirname \"$0\")\n"
              "case \"$*\" in *10.0.0.2*) sleep 30 ;; *10.0.0.1*) echo AA-BB-CC-DD-EE-01 ;; esac\n");
  collector::information info;
  // The malformed entry stands among the skipped ones to show that the address check still comes
  // first and reports its own reason.
  info.ips = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "not-an-address", "10.0.0.4"};
  testing::internal::CaptureStdout();
  info.GetMACAddress(guard.run());
  // Each address is printed as it is taken up, also when its query is skipped. The five results
  // are joined by blanks, so one address and four empty entries give four blanks before the
  // bracket.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "10.0.0.1\n10.0.0.2\n10.0.0.3\nnot-an-address\n10.0.0.4\n[AA-BB-CC-DD-EE-01    ]\n");
  auto mac = [](const std::string& ip) {
    return "powershell -command (Get-NetAdapter -InterfaceIndex (Get-NetIPAddress -IPAddress " + ip +
           ").InterfaceIndex ).MacAddress";
  };
  std::vector<std::pair<std::string, std::string>> got;
  for (const Record& r : records(receiver)) got.emplace_back(r.msgtype, r.message);
  // The two skipped addresses have an error record but no CMD record, because no command was run
  // for them.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"CMD", mac("10.0.0.1")},
                     {"CMD", mac("10.0.0.2")},
                     {"PSCommandOutputNoSplit", mac("10.0.0.2") + ": timed out after 1 s"},
                     {"PSCommandOutputNoSplit", mac("10.0.0.3") + ": skipped after an earlier time-out"},
                     {"GetMacaddressFromIP", "DNS answer \"not-an-address\" is not an IPv4 address"},
                     {"PSCommandOutputNoSplit", mac("10.0.0.4") + ": skipped after an earlier time-out"},
                 }));
}

TEST_F(CommandRunner, ANetbiosNameWithAnUnderscoreIsALogonServer) {
  pub::User_logonserver = "\\\\NB_DC01";
  answer("dns", "10.0.0.9\r\n");
  // A refused name would give the single empty entry instead, so the address shows that the
  // underscore passed the check.
  EXPECT_EQ(pub::GetMultiIPFromNslookup(limit()), std::vector<std::string>{"10.0.0.9"});
  EXPECT_EQ(records(receiver).size(), 1u);
}

TEST_F(CommandRunner, DisplayNameFromAGbkDistinguishedName) {
  // "CN=张三,OU=技术部,DC=corp,DC=local" in GBK, as whoami prints it.
  answer("whoami", "CN=\xD5\xC5\xC8\xFD,OU=\xBC\xBC\xCA\xF5\xB2\xBF,DC=corp,DC=local\r\n");
  // The bytes D5 C5 C8 FD are the two characters in GBK, while the result is UTF-8 like this
  // source. The value ends at the comma before the next attribute.
  EXPECT_EQ(pub::GetEnvFqdn("CN", limit()), "张三");
  EXPECT_EQ(pub::GetEnvFqdn("OU", limit()), "技术部");
  // Two calls are noted: the name is asked for anew each time and not kept from the first query.
  EXPECT_EQ(calls("whoami"), "[/fqdn][/fqdn]");
  EXPECT_TRUE(records(receiver).empty());  // no CMD record for whoami
}

TEST_F(CommandRunner, WhoamiFailingLogsOneErrorAndSearchesWhatItPrinted) {
  answer("whoami", "ERROR: Unable to get Fully Qualified Distinguished Name (FQDN)\r\n", 1);
  EXPECT_EQ(pub::GetEnvFqdn("CN", limit()), "");
  std::vector<Record> logged = records(receiver);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, "error");
  EXPECT_EQ(logged[0].msgtype, "");
  EXPECT_EQ(logged[0].message, "whoami /fqdn: exit status 1");
}

TEST_F(CommandRunner, InvalidGbkIsReplacedLoggedAndDecodingGoesOn) {
  answer("whoami", "CN=\xD5\xC5\xFF,OU=x\r\n");
  // D5 C5 decodes as usual, and the invalid FF becomes U+FFFD, which is EF BF BD in UTF-8. The
  // comma after it is not swallowed, so the value still ends before OU.
  EXPECT_EQ(pub::GetEnvFqdn("CN", limit()), "张\xEF\xBF\xBD");
  std::vector<Record> logged = records(receiver);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].msgtype, "");
}

TEST_F(CommandRunner, DisplayNameIsEmptyOffWindows) {
  pub::OS_Type = pub::OS_Type_Linux;
  // An answer is laid out although none should be asked for: if whoami were run, "x" would come
  // back and the call file would exist.
  answer("whoami", "CN=x");
  EXPECT_EQ(pub::GetEnvFqdn("CN", limit()), "");
  EXPECT_EQ(calls("whoami"), "");
}

}  // namespace
