#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the launchers search for a program, kept apart from the system calls
// so that every platform can test the decisions.
namespace pub {

// The folders of a POSIX PATH value that name a folder whatever the current
// folder is, in order: an empty entry, "." or "bin" would run a program
// planted where the tool was started. A PATH with no absolute folder (an
// empty one too) means the platform's usual folders.
std::vector<std::string> posixSearchDirectories(const std::string& path);
// The same with the usual folders given.
std::vector<std::string> posixSearchDirectories(const std::string& path, const std::vector<std::string>& usual);
// The usual folders: Linux's /usr/local/bin:/usr/bin:/bin, and macOS's with
// /usr/sbin and /sbin, where its arp is (launchd gives its jobs
// /usr/bin:/bin:/usr/sbin:/sbin).
extern const std::vector<std::string> LinuxUsualSearch;
extern const std::vector<std::string> MacUsualSearch;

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

// Whether a failed LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32 is
// tried again with LoadLibraryW and the full System32 path: only when the
// flag itself was refused (ERROR_INVALID_PARAMETER, 87: Windows 7 without
// KB2533623), never when the library is missing or broken.
inline bool retryWithFullSystemPath(unsigned long error) { return error == 87; }

// Where a Windows child goes when it could not be put in a job of its own
// (this process is already in a job, on Windows 7, which knows no nested
// jobs): it is started again breaking away from that job, where the job
// allows it (JOB_OBJECT_LIMIT_BREAKAWAY_OK), else it runs with the time-out
// alone, killed by itself at the limit or when the run is ended.
enum class ChildJobPlan { OwnJob, StartAgainBreakingAway, TimeOutOnly };
inline ChildJobPlan planChildJob(bool assigned, bool alreadyBrokeAway, bool breakawayAllowed) {
  if (assigned) return ChildJobPlan::OwnJob;
  if (!alreadyBrokeAway && breakawayAllowed) return ChildJobPlan::StartAgainBreakingAway;
  return ChildJobPlan::TimeOutOnly;
}

}  // namespace pub
