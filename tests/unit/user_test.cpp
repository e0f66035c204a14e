/*
 * Checks how the domain predicates combine the platform code, the computer name and the logon
 * server. The predicates read globals, so each table row writes its three values there before
 * asking them. ContextGuard puts those three back at the end. The platform detection itself is
 * tested separately.
 */
#include "public/user.h"

#include <gtest/gtest.h>

#include "public/env.h"
#include "tests/support/test_support.h"

namespace {

struct PredicateCase {
  const char* what;
  int osType;
  const char* computername;
  const char* logonserver;
  bool domainLogon;
  bool controller;
  bool domainComputer;
};

TEST(DomainPredicates, FollowTheProcessContextExactly) {
  // A domain logon needs two backslashes plus a listed server name, matched exactly and with case.
  // A controller is recognised by its own computer name, whatever server logged it on. A domain
  // computer is a Windows machine with a domain logon that is not a controller, so NBDC0001 logged
  // on by NBDC0002 gives true, true, false.
  const PredicateCase cases[] = {
      {"workstation of the domain", pub::OS_Type_Windows, "NBPC0042", "\\\\NBDC0001", true, false, true},
      {"workstation, third server", pub::OS_Type_Windows, "NBPC0042", "\\\\ZZDC0001", true, false, true},
      {"server name in lower case", pub::OS_Type_Windows, "NBPC0042", "\\\\nbdc0001", false, false, false},
      {"LOGONSERVER unset", pub::OS_Type_Windows, "NBPC0042", "", false, false, false},
      {"controller, other logon server", pub::OS_Type_Windows, "NBDC0001", "\\\\OTHER001", false, true, false},
      {"controller logged on by a peer", pub::OS_Type_Windows, "NBDC0001", "\\\\NBDC0002", true, true, false},
      {"one backslash", pub::OS_Type_Windows, "NBPC0042", "\\NBDC0001", false, false, false},
      {"trailing blank", pub::OS_Type_Windows, "NBPC0042", "\\\\NBDC0001 ", false, false, false},
      {"computer name with suffix", pub::OS_Type_Windows, "NBDC0001.corp", "\\\\NBDC0001", true, false, true},
      {"computer name lower case", pub::OS_Type_Windows, "nbdc0001", "\\\\NBDC0001", true, false, true},
      {"Linux with a domain logon", pub::OS_Type_Linux, "NBPC0042", "\\\\NBDC0001", true, false, false},
      {"macOS with a domain logon", pub::OS_Type_MacOS, "NBPC0042", "\\\\NBDC0001", true, false, false},
  };
  testing_support::ContextGuard guard;
  pub::DomainServerNames = {"NBDC0001", "NBDC0002", "ZZDC0001"};
  for (const PredicateCase& c : cases) {
    SCOPED_TRACE(c.what);
    pub::OS_Type = c.osType;
    pub::User_computername = c.computername;
    pub::User_logonserver = c.logonserver;
    EXPECT_EQ(pub::isDomainLogon(), c.domainLogon);
    EXPECT_EQ(pub::DomainCotroller(), c.controller);
    EXPECT_EQ(pub::DomainComputer(), c.domainComputer);
    // Windows() follows the OS_Type variable, not the build, which lets the Windows rows run on
    // any platform.
    EXPECT_EQ(pub::Windows(), c.osType == pub::OS_Type_Windows);
  }
}

TEST(DomainPredicates, PlatformCodeIsFixedForTheBuild) {
#ifdef _WIN32
  // getOSType() is compared with the compiler's own platform macros, so only one of these branches
  // exists in a given build.
  EXPECT_EQ(pub::getOSType(), pub::OS_Type_Windows);
#elif defined(__APPLE__)
  EXPECT_EQ(pub::getOSType(), pub::OS_Type_MacOS);
#else
  EXPECT_EQ(pub::getOSType(), pub::OS_Type_Linux);
#endif
}

}  // namespace
