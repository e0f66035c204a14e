/*
 * Reads variables through the wide Windows API.
 */
#include "public/env.h"
#include "public/wide_win32.h"

namespace pub {

std::string GetEnv(const std::string& name) {
  std::wstring wname = widen(name);
  DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  DWORD written = GetEnvironmentVariableW(wname.c_str(), value.data(), size);
  // Drops the terminating null that size counted: "abc" gives 4, then 3.
  value.resize(written);
  return narrow(value);
}

}  // namespace pub
