// A stand-in for whoami.exe: prints COLLECTOR_DOUBLE_DIR\whoami.out as raw
// bytes (GBK, as the real one prints on a Chinese system) and exits with the
// status in whoami.status.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

int wmain() {
  char dir[4096];
  DWORD n = GetEnvironmentVariableA("COLLECTOR_DOUBLE_DIR", dir, sizeof dir);
  std::string base = n ? std::string(dir, n) + "\\" : "";
  std::ifstream in(base + "whoami.out", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::ifstream status(base + "whoami.status");
  int code = 0;
  status >> code;
  return code;
}
