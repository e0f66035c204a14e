#include "public/program_search.h"

#include <gtest/gtest.h>

#include "public/account.h"

namespace {

TEST(ProgramSearch, OnlyAbsoluteFoldersOfPathAreSearched) {
  struct Case {
    const char* entry;
    bool absolute;
  };
  for (Case c : {Case{"C:\\Windows\\System32", true}, Case{"c:/tools", true}, Case{"\\\\server\\share\\bin", true},
                 Case{".", false}, Case{"bin", false}, Case{"C:bin", false}, Case{"\\Windows", false},
                 Case{"\\\\\\x", false}, Case{"", false}, Case{"1:\\x", false}}) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(pub::isAbsoluteSearchDir(c.entry), c.absolute);
  }
  EXPECT_EQ(pub::searchDirectories(".;C:\\a;bin;\"C:\\Program Files\\b\";;C:c;\\\\srv\\d"),
            (std::vector<std::string>{"C:\\a", "C:\\Program Files\\b", "\\\\srv\\d"}));
}

TEST(ProgramSearch, OnlyAbsoluteFoldersOfAPosixPathAreSearched) {
  struct Case {
    const char* path;
    std::vector<std::string> dirs;
  };
  for (const Case& c : {Case{"/usr/bin:/bin:", {"/usr/bin", "/bin"}}, Case{":/usr/bin", {"/usr/bin"}},
                        Case{"/usr/bin:.:/bin", {"/usr/bin", "/bin"}}, Case{"bin:../x:/opt/t", {"/opt/t"}},
                        Case{"", {"/usr/local/bin", "/usr/bin", "/bin"}}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pub::posixSearchDirectories(c.path), c.dirs);
  }
  // With no absolute folder left, the child's shell would search the
  // current folder: the usual folders instead.
  for (const char* path : {".", ":", "bin", "./", "::", "bin:.:x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(pub::posixSearchDirectories(path, pub::LinuxUsualSearch),
              (std::vector<std::string>{"/usr/local/bin", "/usr/bin", "/bin"}));
    // macOS keeps arp in /usr/sbin.
    EXPECT_EQ(pub::posixSearchDirectories(path, pub::MacUsualSearch),
              (std::vector<std::string>{"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}));
  }
}

TEST(ProgramSearch, AServiceAccountTakesSystemToolsOnlyFromTheSystemFolder) {
  struct Case {
    pub::Account account;
    bool systemOnly;
  };
  for (Case c : {Case{pub::Account::LocalSystem, true}, Case{pub::Account::LocalService, true},
                 Case{pub::Account::NetworkService, true}, Case{pub::Account::User, false}}) {
    SCOPED_TRACE(static_cast<int>(c.account));
    EXPECT_EQ(pub::systemToolsOnly(c.account), c.systemOnly);
  }
  // An ordinary or an elevated user is the same account kind here: wine's
  // elevated administrator keeps its PATH.
  EXPECT_EQ(pub::processAccount(), pub::Account::User);
}

TEST(ChildJob, AChildThatCannotJoinAJobOfItsOwnBreaksAwayOrRunsWithTheTimeOutAlone) {
  using Plan = pub::ChildJobPlan;
  struct Case {
    bool assigned, brokeAway, breakawayAllowed;
    Plan plan;
  };
  for (Case c : {Case{true, false, false, Plan::OwnJob}, Case{true, true, true, Plan::OwnJob},
                 Case{false, false, true, Plan::StartAgainBreakingAway}, Case{false, false, false, Plan::TimeOutOnly},
                 // Once broken away, never again: a second refusal runs it as it is.
                 Case{false, true, true, Plan::TimeOutOnly}}) {
    SCOPED_TRACE(testing::Message() << c.assigned << c.brokeAway << c.breakawayAllowed);
    EXPECT_EQ(pub::planChildJob(c.assigned, c.brokeAway, c.breakawayAllowed), c.plan);
  }
}

TEST(SystemLibrary, TheFullSystemPathOnlyWhereTheSearchFlagIsUnknown) {
  EXPECT_TRUE(pub::retryWithFullSystemPath(87));    // ERROR_INVALID_PARAMETER: Windows 7 without KB2533623
  EXPECT_FALSE(pub::retryWithFullSystemPath(126));  // ERROR_MOD_NOT_FOUND
  EXPECT_FALSE(pub::retryWithFullSystemPath(193));  // ERROR_BAD_EXE_FORMAT
  EXPECT_FALSE(pub::retryWithFullSystemPath(0));
}

TEST(ProgramSearch, OnlyComAndExeAreTakenFromPathext) {
  struct Case {
    const char* pathext;
    std::vector<std::string> extensions;
  };
  for (const Case& c : {Case{".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.WSF;.MSC", {".com", ".exe"}},
                        Case{".VBS;.EXE", {".exe"}}, Case{".BAT;.CMD", {".com", ".exe"}}, Case{"", {".com", ".exe"}},
                        Case{".exe;.EXE;\".COM\"", {".exe", ".com"}}}) {
    SCOPED_TRACE(c.pathext);
    EXPECT_EQ(pub::programExtensions(c.pathext), c.extensions);
  }
}

TEST(ProgramSearch, TheSystemKeepsItsOwnCopiesOfTheProgramsTheToolRuns) {
  EXPECT_EQ(pub::systemCopyBelowSystemDir("powershell"), "\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(pub::systemCopyBelowSystemDir("PowerShell.exe"), "\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(pub::systemCopyBelowSystemDir("whoami"), "\\whoami.exe");
  EXPECT_EQ(pub::systemCopyBelowSystemDir("arp"), "");
}

}  // namespace
