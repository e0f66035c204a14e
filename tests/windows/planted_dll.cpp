// A planted DLL: built as winhttp.dll and put beside the tool, it writes
// planted.txt into COLLECTOR_DOUBLE_DIR when any process loads it.
#include <windows.h>

#include <fstream>
#include <string>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    char dir[4096];
    DWORD n = GetEnvironmentVariableA("COLLECTOR_DOUBLE_DIR", dir, sizeof dir);
    if (n > 0 && n < sizeof dir) std::ofstream(std::string(dir, n) + "\\planted.txt") << "loaded\n";
  }
  return TRUE;
}
