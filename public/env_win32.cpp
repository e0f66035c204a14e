#include <cwchar>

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

std::vector<std::string> EnvironmentNames() {
  std::vector<std::string> names;
  wchar_t* strings = GetEnvironmentStringsW();
  if (!strings) return names;
  // Entries of "NAME=value\0", the last followed by another \0; those that
  // start with '=' are cmd's per-drive folders.
  for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
    std::wstring text = entry;
    size_t equals = text.find(L'=', 1);
    names.push_back(narrow(text.substr(0, equals)));
  }
  FreeEnvironmentStringsW(strings);
  return names;
}

}  // namespace pub
