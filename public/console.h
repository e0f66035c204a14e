#pragma once

#include <string_view>

#include "public/deadline.h"

// The standard streams. A real console gets text it can show whatever its
// code page; a pipe or file gets the UTF-8 bytes unchanged.
namespace pub::console {

// All of `text`, or what fits by `until`: a stream that is non-blocking
// (a pipe shared with a parent that made it so) and momentarily full is
// waited on until there is room; a reader that never reads is given up on
// at `until`. A closed or failing stream is not an error.
void writeOut(std::string_view text, Deadline until);
void writeErr(std::string_view text, Deadline until);
bool stdoutIsTerminal();
// Makes the console honour ANSI escapes where it needs a mode for that;
// true when escapes take effect (on Windows: virtual-terminal processing
// was on already or could be turned on; a legacy console refuses it).
bool enableEscapes();
// Puts back the console mode that enableEscapes changed.
void restoreConsole();

// Started on a console of its own (from Explorer: the only process on it)
// and showing its output there: the window would close before the user can
// read it.
inline bool shouldWaitBeforeClosing(unsigned long processesOnConsole, bool stdoutIsConsole) {
  return processesOnConsole == 1 && stdoutIsConsole;
}
// And someone can see that console: it has a window that is visible, in an
// interactive session (not session 0, where services run) of a user (not a
// service account). A GPO script entry, Task Scheduler or a deployment
// agent that starts the .exe directly gives it a hidden console of its own,
// where nobody could press Enter.
inline bool someoneSeesTheConsole(bool windowVisible, unsigned long sessionId, bool serviceAccount) {
  return windowVisible && sessionId != 0 && !serviceAccount;
}
// Shows "按回车键退出" and waits for Enter, at most 60 seconds, where both
// say so (Windows); returns at once elsewhere.
void waitBeforeClosing();

}  // namespace pub::console
