#include <algorithm>
#include <cwchar>

#include "public/cmdline_quote.h"
#include "public/env.h"
#include "public/process.h"
#include "public/program_search.h"
#include "public/text.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool endsWithExtension(const std::string& name, const std::vector<std::string>& extensions) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos &&
         std::find(extensions.begin(), extensions.end(), lowerAscii(name.substr(dot))) != extensions.end();
}

// Only the absolute folders of PATH, never the current folder or the folder
// of this executable (CreateProcessW's own search tries both first, which
// is how a planted powershell.exe would run); then the system's own copy.
std::wstring findProgram(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) return isFile(widen(program)) ? widen(program) : L"";
  std::vector<std::string> extensions = programExtensions(GetEnv("PATHEXT"));
  bool hasExtension = endsWithExtension(program, extensions);
  for (const std::string& dir : searchDirectories(GetEnv("PATH"))) {
    std::wstring base = widen(dir);
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += widen(program);
    if (hasExtension && isFile(base)) return base;
    for (const std::string& ext : extensions) {
      if (isFile(base + widen(ext))) return base + widen(ext);
    }
  }
  std::string below = systemCopyBelowSystemDir(program);
  wchar_t system[MAX_PATH];
  UINT n = below.empty() ? 0 : GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"";
  std::wstring copy = std::wstring(system, n) + widen(below);
  return isFile(copy) ? copy : L"";
}

// This process's environment without the secrets, as a block for
// CreateProcessW.
std::wstring childEnvironment() {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  if (!strings) return block;
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Names like "=C:" (the current folder of a drive) start with '='.
    size_t equals = text.find(L'=', 1);
    if (isSecretVariable(narrow(text.substr(0, equals)))) continue;
    block.append(text);
    block.push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A job that kills every process in it when its last handle closes, so that
// nothing the child started outlives a time-out.
Handle killOnCloseJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
  return job;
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
  // A large buffer: the child is read in turns with watching it.
  if (!CreatePipe(&readRaw, &writeRaw, &inherit, static_cast<DWORD>(MaxChildOutput))) {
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
  std::wstring environment = childEnvironment();
  Handle job = killOnCloseJob();
  // Suspended until it is in the job, so that nothing it starts escapes;
  // without a window of its own (a console is made for it, never shown,
  // and it cannot change the mode of ours).
  flags |= CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(), nullptr,
                      &startup.StartupInfo, &info)) {
    result.err = startFailure(program, "CreateProcess");
    return result;
  }
  Handle process(info.hProcess), thread(info.hThread);
  bool inJob = job.valid() && AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  writeEnd.reset();
  nulIn.reset();
  nulErr.reset();

  // Until the child has exited: read what comes, and look every few
  // milliseconds whether it is gone. A helper it left behind may hold the
  // pipe open for ever, so the end of the pipe is not awaited after that.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ChildTimeoutSeconds) * 1000;
  char buffer[65536];
  bool exited = false, open = true;
  for (;;) {
    DWORD available = 0;
    if (open && !PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr)) open = false;
    if (available > 0) {
      DWORD n = 0;
      if (!ReadFile(readEnd.get(), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) open = false;
      appendKept(result.output, buffer, n);
      if (GetTickCount64() < deadline) continue;
    }
    if (exited) break;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      if (inJob) {
        TerminateJobObject(job.get(), 1);
      } else {
        TerminateProcess(process.get(), 1);
      }
      WaitForSingleObject(process.get(), 5000);
      result.err = Error("timed out after " + std::to_string(ChildTimeoutSeconds) + " s");
      result.timedOut = true;
      return result;
    }
    DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, open ? 10 : 2));
    exited = WaitForSingleObject(process.get(), slice) == WAIT_OBJECT_0;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  if (code != 0) result.err = Error("exit status " + std::to_string(code));
  return result;
}

}  // namespace pub
