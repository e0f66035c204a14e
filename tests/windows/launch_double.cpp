// Sets COMPUTERNAME and LOGONSERVER inside Windows (wine sets its own and
// ignores the Linux values), then runs the tool with the rest of the
// command line unchanged and ends with its exit code.
//   collector-launch.exe COMPUTERNAME LOGONSERVER TOOL [ARGS...]
// An argument "-" leaves that variable unset. COLLECTOR_LAUNCH_TZ, when
// set, becomes TZ inside Windows only (as developer tools leave it), not in
// the environment wine itself runs with. COLLECTOR_LAUNCH_HIDDEN_CONSOLE=1
// starts the tool as a GPO script entry or Task Scheduler does: with a
// console of its own that no one sees, its output going there.
#include <windows.h>

#include <string>

namespace {

// The rest of the raw command line after n arguments, as typed.
const wchar_t* skipArguments(const wchar_t* line, int n) {
  for (int i = 0; i < n; ++i) {
    while (*line == L' ' || *line == L'\t') ++line;
    bool quoted = false;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
      if (*line == L'"') quoted = !quoted;
      ++line;
    }
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 120;
  SetEnvironmentVariableW(L"COMPUTERNAME", std::wstring(argv[1]) == L"-" ? nullptr : argv[1]);
  SetEnvironmentVariableW(L"LOGONSERVER", std::wstring(argv[2]) == L"-" ? nullptr : argv[2]);
  wchar_t tz[64];
  DWORD n = GetEnvironmentVariableW(L"COLLECTOR_LAUNCH_TZ", tz, 64);
  if (n > 0 && n < 64) SetEnvironmentVariableW(L"TZ", tz);
  std::wstring commandLine = skipArguments(GetCommandLineW(), 3);
  wchar_t hidden[4];
  bool hiddenConsole = GetEnvironmentVariableW(L"COLLECTOR_LAUNCH_HIDDEN_CONSOLE", hidden, 4) == 1 && hidden[0] == L'1';
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!hiddenConsole) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  DWORD flags = hiddenConsole ? CREATE_NO_WINDOW : 0;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(argv[3], commandLine.data(), nullptr, nullptr, !hiddenConsole, flags, nullptr, nullptr, &startup,
                      &info)) {
    return 121;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}
