#include "public/program_search.h"

#include <gtest/gtest.h>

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
                        Case{"", {"/usr/local/bin", "/usr/bin", "/bin"}}, Case{".", {}}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pub::posixSearchDirectories(c.path), c.dirs);
  }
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
