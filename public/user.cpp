/*
 * Tells whether this machine belongs to the domain by comparing its logon server and computer name
 * with DomainServerNames, exactly and with case.
 */
#include "public/user.h"

#include <algorithm>

#include "public/env.h"

namespace pub {

int getOSType() { return COLLECTOR_OS_TYPE; }

// Windows() reads this variable, not getOSType(), so a test can assign another platform.
int OS_Type = getOSType();

bool Windows() { return OS_Type == OS_Type_Windows; }

bool isDomainLogon() {
  return std::any_of(DomainServerNames.begin(), DomainServerNames.end(),
                     [](const std::string& server) { return User_logonserver == "\\\\" + server; });
}

bool DomainCotroller() {
  return std::any_of(DomainServerNames.begin(), DomainServerNames.end(),
                     [](const std::string& server) { return User_computername == server; });
}

bool DomainComputer() {
  if (DomainCotroller()) return false;
  if (!isDomainLogon()) return false;
  return Windows();
}

}  // namespace pub
