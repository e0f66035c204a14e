// A stand-in for powershell.exe: records its raw command line, its
// arguments as the run-time parsed them, its environment (powershell.env)
// and the number of processes on its console (powershell.console: 1 when it
// was given a console of its own), then answers the DNS or adapter query
// from files in COLLECTOR_DOUBLE_DIR (dns.out, dns.status, dns.sleep in
// seconds (a fraction too), dns.err for its standard error, mac-<ip>.out, ...).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string dir() {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(L"COLLECTOR_DOUBLE_DIR", buffer, 4096);
  return n ? narrow(std::wstring(buffer, n)) + "\\" : "";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The answers go out byte for byte (UTF-16 ones too).
  _setmode(_fileno(stdout), _O_BINARY);
  std::string base = dir();
  std::string joined;
  {
    std::ofstream calls(base + "powershell.calls", std::ios::app | std::ios::binary);
    calls << "RAW " << narrow(GetCommandLineW()) << "\n";
    calls << "ARGS";
    for (int i = 1; i < argc; ++i) {
      calls << " [" << narrow(argv[i]) << "]";
      joined += narrow(argv[i]) + " ";
    }
    calls << "\n";
  }
  {
    std::ofstream env(base + "powershell.env", std::ios::app | std::ios::binary);
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1) env << narrow(entry) << "\n";
    FreeEnvironmentStringsW(strings);
    DWORD processes[8];
    std::ofstream(base + "powershell.console", std::ios::binary) << GetConsoleProcessList(processes, 8) << "\n";
  }
  std::string name;
  if (joined.find("Resolve-DnsName") != std::string::npos) {
    // The \\NAME form answers from dns.*, the bare name from dns-bare.*.
    name = joined.find("-server \\\\") != std::string::npos ? "dns" : "dns-bare";
  } else {
    size_t at = joined.find("-IPAddress ");
    size_t end = joined.find(')', at);
    if (at == std::string::npos || end == std::string::npos) return 1;
    name = "mac-" + joined.substr(at + 11, end - at - 11);
  }
  // Standard error from NAME.err, byte for byte (a GBK error line, say).
  std::string err = slurp(base + name + ".err");
  if (err.empty()) err = "noise on stderr\r\n";
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fflush(stderr);
  std::string sleep = slurp(base + name + ".sleep");
  if (!sleep.empty()) Sleep(static_cast<DWORD>(std::atof(sleep.c_str()) * 1000));
  std::string out = slurp(base + name + ".out");
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::string status = slurp(base + name + ".status");
  return status.empty() ? 0 : std::atoi(status.c_str());
}
