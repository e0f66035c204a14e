// A stand-in for asset-collector.exe, for the logon script's test: writes
// its arguments as UTF-8 (one per line) and the settings the script passes
// to COLLECTOR_DOUBLE_DIR\tool.args, then exits with COLLECTOR_DOUBLE_STATUS.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string variable(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  return n > 0 && n < 4096 ? narrow(buffer) : "";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::ofstream out(variable(L"COLLECTOR_DOUBLE_DIR") + "\\tool.args", std::ios::binary);
  for (int i = 1; i < argc; ++i) out << narrow(argv[i]) << "\n";
  for (const wchar_t* name :
       {L"COLLECTOR_LOG_DAEMON", L"COLLECTOR_WXWORK_AGENTID", L"COLLECTOR_RUN_TIMEOUT", L"COLLECTOR_CHILD_TIMEOUT"}) {
    out << narrow(name) << "=" << variable(name) << "\n";
  }
  return std::atoi(variable(L"COLLECTOR_DOUBLE_STATUS").c_str());
}
