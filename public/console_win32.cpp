#include <optional>

#include "public/account.h"
#include "public/console.h"
#include "public/wide_win32.h"

namespace pub::console {

namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// A real console shows UTF-16 right whatever its code page; a pipe or a
// file gets the UTF-8 bytes unchanged (a pipe has no console mode, which is
// not an error).
void write(DWORD which, std::string_view text) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
  if (isConsole(h)) {
    std::wstring wide = widen(text);
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace

// A Windows pipe handle of the standard streams is never non-blocking; a
// reader that never reads holds WriteFile, as it holds every other writer.
void writeOut(std::string_view text, Deadline) { write(STD_OUTPUT_HANDLE, text); }
void writeErr(std::string_view text, Deadline) { write(STD_ERROR_HANDLE, text); }
bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

namespace {

// The console's mode before enableEscapes changed it, until it is put back.
std::optional<DWORD> savedMode;

}  // namespace

bool enableEscapes() {
  static const bool on = [] {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
    savedMode = mode;
    return true;
  }();
  return on;
}

void restoreConsole() {
  if (savedMode) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), *savedMode);
  savedMode.reset();
}

void waitBeforeClosing() {
  DWORD processes[2];
  if (!shouldWaitBeforeClosing(GetConsoleProcessList(processes, 2), stdoutIsTerminal())) return;
  HWND window = GetConsoleWindow();
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
  if (!someoneSeesTheConsole(window != nullptr && IsWindowVisible(window), session,
                             systemToolsOnly(processAccount()))) {
    return;
  }
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // After the job, outside the run's limit.
  writeOut("按回车键退出\n", NoDeadline);
  const ULONGLONG deadline = GetTickCount64() + 60 * 1000;
  for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
    if (WaitForSingleObject(in, static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) return;
    INPUT_RECORD event;
    DWORD read = 0;
    if (!ReadConsoleInputW(in, &event, 1, &read)) return;
    if (read == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        event.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
      return;
    }
  }
}

}  // namespace pub::console
