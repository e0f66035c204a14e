#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the launchers search for a program, kept apart from the system calls
// so that every platform can test the decisions.
namespace pub {

// The folders of a POSIX PATH value that name a folder whatever the current
// folder is, in order: an empty entry, "." or "bin" would run a program
// planted where the tool was started. An empty PATH means the usual
// /usr/local/bin:/usr/bin:/bin.
std::vector<std::string> posixSearchDirectories(const std::string& path);

// A PATH entry that names a folder whatever the current folder is: a drive
// and a root ("C:\...") or a network share ("\\server\..."). ".", "bin" and
// "C:bin" depend on where the tool was started, which a planted program
// there could exploit.
bool isAbsoluteSearchDir(std::string_view dir);
// The absolute entries of a PATH value, in order, quotes removed.
std::vector<std::string> searchDirectories(const std::string& path);
// The extensions of PATHEXT that name programs Windows starts directly:
// .COM and .EXE only (a .BAT or .CMD runs through cmd.exe and its own
// parsing of the command line, a .VBS not at all). ".COM;.EXE" when PATHEXT
// offers neither.
std::vector<std::string> programExtensions(const std::string& pathext);
// Where below the system folder Windows keeps its own copy of a program the
// tool runs ("\WindowsPowerShell\v1.0\powershell.exe", "\whoami.exe"); ""
// for any other program.
std::string systemCopyBelowSystemDir(const std::string& program);

}  // namespace pub
