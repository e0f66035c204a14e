#pragma once

// Platform code and the predicates that recognise a machine of the domain.
namespace pub {

inline constexpr int OS_Type_Windows = 0;
inline constexpr int OS_Type_MacOS = 1;
inline constexpr int OS_Type_Linux = 2;

// The platform this program was built for; fixed per build.
int getOSType();

extern int OS_Type;

bool Windows();
// LOGONSERVER is two backslashes and one of the domain servers, exactly.
bool isDomainLogon();
// This computer is one of the domain servers, exactly (note the spelling).
bool DomainCotroller();
// A workstation of the domain: not a server, a domain logon, on Windows.
bool DomainComputer();

}  // namespace pub
