#pragma once

#include <string>
#include <vector>

namespace pub {

// One argument as the C run-time's argument parser reads it back: quoted
// when it holds a blank or tab, quotes (and the backslashes before them)
// escaped, an empty argument as "".
std::string quoteWindowsArgument(const std::string& arg);
// The program and its arguments joined by single blanks, each quoted so.
std::string joinWindowsCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace pub
