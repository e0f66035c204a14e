#include <algorithm>
#include <cwctype>

#include "public/cmdline_quote.h"
#include "public/env.h"
#include "public/process.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> splitList(const std::wstring& list) {
  std::vector<std::wstring> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t semicolon = list.find(L';', start);
    std::wstring item = list.substr(start, semicolon == std::wstring::npos ? std::wstring::npos : semicolon - start);
    item.erase(std::remove(item.begin(), item.end(), L'"'), item.end());
    if (!item.empty()) items.push_back(item);
    if (semicolon == std::wstring::npos) break;
    start = semicolon + 1;
  }
  return items;
}

std::wstring lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return s;
}

// Only the directories of PATH, never the current directory or the folder
// of this executable (CreateProcessW's own search tries both first, which
// is how a planted powershell.exe would run).
std::wstring findProgram(const std::string& program) {
  std::wstring name = widen(program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return isFile(name) ? name : L"";
  std::wstring pathext = widen(GetEnv("PATHEXT"));
  std::vector<std::wstring> extensions = splitList(pathext.empty() ? L".COM;.EXE;.BAT;.CMD" : pathext);
  size_t dot = name.rfind(L'.');
  bool hasExtension = dot != std::wstring::npos &&
                      std::any_of(extensions.begin(), extensions.end(),
                                  [&](const std::wstring& ext) { return lower(ext) == lower(name.substr(dot)); });
  for (const std::wstring& dir : splitList(widen(GetEnv("PATH")))) {
    std::wstring base = dir;
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += name;
    if (hasExtension && isFile(base)) return base;
    for (const std::wstring& ext : extensions) {
      if (isFile(base + ext)) return base + ext;
    }
  }
  return L"";
}

Handle openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                    handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ok_ ? list_ : nullptr; }

 private:
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

Error startFailure(const std::string& program, const char* step) {
  return Error("cannot start " + program + ": " + step + ": " + osErrorText(static_cast<int>(GetLastError())));
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args, Capture capture) {
  ProcessResult result;
  std::wstring path = findProgram(program);
  if (path.empty()) {
    result.err = Error("exec: \"" + program + "\": executable file not found in PATH");
    return result;
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!CreatePipe(&readRaw, &writeRaw, &inherit, 0)) {
    result.err = startFailure(program, "pipe");
    return result;
  }
  Handle readEnd(readRaw), writeEnd(writeRaw);
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nulIn = openNul(GENERIC_READ);
  Handle nulErr;
  if (capture == Capture::OutputOnly) nulErr = openNul(GENERIC_WRITE);
  if (!nulIn.valid() || (capture == Capture::OutputOnly && !nulErr.valid())) {
    result.err = startFailure(program, "NUL");
    return result;
  }
  HANDLE errTarget = capture == Capture::Combined ? writeEnd.get() : nulErr.get();

  // Only these handles reach the child.
  std::vector<HANDLE> inherited = {nulIn.get(), writeEnd.get()};
  if (capture == Capture::OutputOnly) inherited.push_back(nulErr.get());
  AttributeList attributes(inherited);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nulIn.get();
  startup.StartupInfo.hStdOutput = writeEnd.get();
  startup.StartupInfo.hStdError = errTarget;
  startup.lpAttributeList = attributes.get();
  DWORD flags = attributes.get() ? EXTENDED_STARTUPINFO_PRESENT : 0;

  std::wstring commandLine = widen(joinWindowsCommandLine(program, args));
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    result.err = startFailure(program, "CreateProcess");
    return result;
  }
  Handle process(info.hProcess), thread(info.hThread);
  writeEnd.reset();
  nulIn.reset();
  nulErr.reset();

  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(readEnd.get(), buffer, sizeof buffer, &n, nullptr) || n == 0) break;
    result.output.append(buffer, n);
  }
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  if (code != 0) result.err = Error("exit status " + std::to_string(code));
  return result;
}

}  // namespace pub
