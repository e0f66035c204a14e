#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "collector/collector.h"
#include "public/console.h"
#include "public/process.h"
#include "public/run.h"
#include "public/startup.h"
#include "public/wide_win32.h"

// UTF-16 arguments: the narrow argv of the C run-time is in the ANSI code
// page, which cannot hold 宁波.
int wmain(int argc, wchar_t** argv) {
  // Libraries loaded from here on come from the system folder only, never
  // from beside the .exe or the current folder. Looked up at run time:
  // Windows 7 has it only with update KB2533623.
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  if (auto set = reinterpret_cast<SetDirectories>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  // A line ends in a bare line feed here as on every other platform.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  pub::takeChargeOfChildren();
  int status = 1;
  try {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(pub::narrow(argv[i]));
    pub::SettingsRead read = pub::settingsFromEnvironment();
    pub::Run run(std::move(read.settings));
    pub::Startup(run, read.notTaken);
    status = collector::collectorMain(run, args);
  } catch (...) {
    // Not even the run's settings fit in memory: no job, and no crash.
    pub::console::writeErr("asset-collector: out of memory\n", pub::NoDeadline);
  }
  // The pause comes after the job, outside the run's limit.
  pub::console::restoreConsole();
  pub::console::waitBeforeClosing();
  return status;
}
